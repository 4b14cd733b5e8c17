#include "ExportRun.h"

#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ExportFormat.h"
#include "ExportValidator.h"
#include "ProdNavV4.h"
#include "TextEscape.h"
#include "ZOTPlatformError.h"

namespace zot::tool {
namespace {

// The name the host keys an instance's reference by.
std::string_view ReferenceOf(const InstanceDescription& instance) {
  return instance.reference.empty() ? std::string_view(instance.name)
                                    : std::string_view(instance.reference);
}

// Whether the instance's product may pass the export's representation test: its
// first document has a type the export recognises. The host may still answer no (an
// interface switched off), so a count built on this is at most what is exported.
bool MayCarryARepresentation(const InstanceDescription& instance) {
  if (!instance.representation || instance.representation->empty()) return false;
  const std::string& type = instance.representation->front().type;
  return type == format::kTypeNamePart || type == format::kTypeNameModel ||
         type == format::kTypeNameVxdb || type == format::kTypeNameVxdbModel;
}

}  // namespace

std::string NonFinitePlacements(const reader::ExportIndex& index) {
  std::string lines;
  std::size_t found = 0;
  for (std::size_t i = 0; i < index.entry_count(); ++i) {
    const reader::ExportEntry entry = index.Entry(i);
    for (std::size_t k = 0; k < entry.placement.size(); ++k) {
      const double value = entry.placement[k];
      if (std::isfinite(value)) continue;
      if (++found > reader::ValidationReport::kMaxFindings) continue;
      lines += "  entry " + std::to_string(i + 1) + " (\"" + QuoteText(entry.identifier) +
               "\") at byte " + std::to_string(entry.offset) + ": placement coefficient " +
               std::to_string(k) + " is " +
               (std::isnan(value) ? "nan"
                : value > 0       ? "inf"
                                  : "-inf") +
               "\n";
    }
  }
  if (found > reader::ValidationReport::kMaxFindings) {
    lines += "  and " + std::to_string(found - reader::ValidationReport::kMaxFindings) +
             " more coefficients\n";
  }
  return lines;
}

std::uint64_t ActiveSequenceNumbers(const AssemblyDescription& description) {
  const InstanceDescription* active = &description.root;
  if (description.active) {
    for (std::size_t i = 1; i < description.active->size(); ++i) {
      const InstanceDescription* next = nullptr;
      for (const InstanceDescription& child : active->children) {
        if (child.name == (*description.active)[i]) next = &child;
      }
      if (next == nullptr) break;
      active = next;
    }
  }
  // Which instances get a node, children before their parents (an explicit stack:
  // descriptions may nest deep), how many nodes each reference's instances get, and
  // the references of the active instance's child nodes.
  struct Frame {
    const InstanceDescription* instance;
    std::size_t next;  // the child to visit next
    bool childNode;    // a child visited so far gets a node
  };
  std::unordered_map<std::string_view, std::uint64_t> nodesOf;
  std::vector<std::string_view> activeChildNodes;
  bool activeNode = false;
  std::vector<Frame> pending{{&description.root, 0, false}};
  while (!pending.empty()) {
    Frame& frame = pending.back();
    const std::vector<InstanceDescription>& children = frame.instance->children;
    while (frame.next < children.size() && !children[frame.next].shown) ++frame.next;
    if (frame.next < children.size()) {
      const InstanceDescription* child = &children[frame.next++];
      pending.push_back({child, 0, false});
      continue;
    }
    const Frame done = frame;
    pending.pop_back();
    if (!done.childNode && !MayCarryARepresentation(*done.instance)) continue;
    ++nodesOf[ReferenceOf(*done.instance)];
    if (done.instance == active) activeNode = true;
    if (pending.empty()) continue;
    pending.back().childNode = true;
    if (pending.back().instance == active) {
      activeChildNodes.push_back(ReferenceOf(*done.instance));
    }
  }
  // A block per child node, of the nodes of the instances sharing its reference.
  if (!activeNode) return 0;
  std::uint64_t numbers = 0;
  for (std::string_view reference : activeChildNodes) numbers += nodesOf[reference];
  return numbers;
}

Expected<std::unique_ptr<_SEQUENCE_octet>, std::string> RunExport(host::Assembly& assembly,
                                                                  int times) {
  return RunExport(assembly.RootProduct(), times);
}

Expected<std::unique_ptr<_SEQUENCE_octet>, std::string> RunExport(ZOTIProduct_var product,
                                                                  int times) {
  std::unique_ptr<_SEQUENCE_octet> last;
  for (int run = 1; run <= times; ++run) {
    const std::string which =
        times == 1 ? std::string()
                   : " (run " + std::to_string(run) + " of " + std::to_string(times) + ")";
    // The previous run's sequence is freed first, so that at most one is held.
    last.reset();
    std::unique_ptr<_SEQUENCE_octet> sequence;
    try {
      sequence.reset(ProdNavV4::ComputeSequenceForV4(product));
    } catch (const ZOTPlatformError& e) {
      return std::string("the platform raised an error during the export") + which + ": " +
             e.what();
    }
    if (sequence == nullptr) {
      return "the export returned no sequence" + which +
             ": the root yields no node (no recognised representation and no shown child that "
             "yields one) or offers no product interface";
    }
    last = std::move(sequence);
  }
  return last;
}

}  // namespace zot::tool
