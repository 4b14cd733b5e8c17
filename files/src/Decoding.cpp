// zot::files: an export sequence decoded and validated, and the validation reported.
#include <ZOTPrsExport/Files.h>

#include <functional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "AssemblyState.h"
#include "ExportDecoder.h"
#include "ExportValidator.h"
#include "ExportViews.h"
#include "IndexedExport.h"
#include "InputFile.h"

namespace zot::files {

// Reads the bytes of an export sequence along two roads. Decode goes through IndexExport, which
// builds an index and a tree over the bytes, and copies them into the facade's types; Decodes only
// asks whether the index can be built. Validate and ValidateForReport decode in full, run the
// validator and let Fill copy its report. Unreadable bytes become a kMalformed error with the
// offset, except in ValidateForReport, which records them in the Validation so that the text and
// JSON writers can report them.
Error Malformed(const std::string& name, const reader::ReadStatus& status) {
  const std::string prefix = name.empty() ? std::string() : tool::InputName(name) + ": ";
  return Error{ErrorKind::kMalformed, prefix + "malformed export sequence: " + status.ToString(),
               "", status.offset()};
}

std::optional<Error> IndexExport(std::string_view bytes, const std::string& name,
                                 const Assembly* assembly, IndexedExport& out) {
  // The index points into `bytes`, so they must outlive `out`.
  const reader::ReadStatus status = reader::ExportIndex::Build(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out.index);
  if (!status.ok()) return Malformed(name, status);
  out.tree = tool::TreeFromEntries(out.index);
  // Names are added to the finished tree. Asking for the description may make it from the kept
  // document at this point; after ReleaseDescription it is empty and has no names to give.
  if (assembly != nullptr) tool::NameNodes(Assembly::State::Of(*assembly).Description(), out.tree);
  return std::nullopt;
}

Result<Decoded> Decode(std::string_view bytes, const std::string& name, const Assembly* assembly) {
  IndexedExport indexed;
  if (auto error = IndexExport(bytes, name, assembly, indexed)) return *error;
  const reader::ExportIndex& index = indexed.index;
  Decoded decoded;
  decoded.size = index.size();
  decoded.nodes.reserve(static_cast<std::size_t>(index.node_count()));
  for (std::size_t i = 0; i < static_cast<std::size_t>(index.node_count()); ++i) {
    const reader::NodeItem item = index.Node(i);
    Node node;
    // Nodes are numbered from 1 while the index counts from 0: i = 0 is node 1. The tree's names
    // are looked up by this number.
    node.number = static_cast<std::int32_t>(i + 1);
    // A node may lack a record; its record fields then keep their defaults.
    if (item.record) {
      node.has_record = true;
      node.identifier.assign(item.record->identifier.begin(), item.record->identifier.end());
      node.time_stamp = item.record->time_stamp;
      node.storage_name = item.record->storage_name;
    }
    auto named = indexed.tree.names.find(node.number);
    // Without a name in the tree, the node's name stays empty.
    if (named != indexed.tree.names.end()) node.name = named->second;
    decoded.nodes.push_back(std::move(node));
  }
  decoded.entries.reserve(index.entry_count());
  for (std::size_t i = 0; i < index.entry_count(); ++i) {
    reader::ExportEntry entry = index.Entry(i);
    // `entry` is a local copy, so its strings and numbers can be moved out without touching the
    // index.
    decoded.entries.push_back(Entry{std::move(entry.tag), std::move(entry.identifier),
                                    std::move(entry.node_numbers), entry.placement});
  }
  // Without an active object `decoded.active` stays empty, which differs from an active object
  // that has no children.
  if (index.has_active()) {
    ActiveObject active;
    active.number = index.Active().active_number;
    for (std::size_t j = 0; j < index.child_count(); ++j) {
      reader::ChildBlock child = index.Child(j);
      active.children.push_back(ChildBlock{child.child_number, std::move(child.instance_numbers)});
    }
    decoded.active = std::move(active);
  }
  return decoded;
}

namespace {

void Fill(Validation& validation, const reader::DecodedExport& decoded,
          const reader::ValidationReport& report) {
  for (const reader::Finding& finding : report.findings) {
    validation.findings.push_back(Finding{finding.offset, finding.message});
  }
  validation.unreported = report.unreported;
  validation.report = report.ToString();
  validation.size = decoded.size;
  validation.nodeCount = decoded.node_count;
  validation.entryCount = decoded.entries.size();
  // Left empty when there is no active object; the text then says "no active object" and the JSON
  // gives null.
  if (decoded.active) validation.activeNumber = decoded.active->active_number;
}

}  // namespace

// Findings are not an error here: a sequence that decodes but breaks rules comes back as a
// Validation. Only bytes that cannot be decoded give an Error.
Result<Validation> Validate(std::string_view bytes, const std::string& name) {
  reader::DecodedExport decoded;
  const reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  if (!status.ok()) return Malformed(name, status);
  Validation validation;
  Fill(validation, decoded, reader::ValidateExport(decoded));
  return validation;
}

Validation ValidateForReport(std::string_view bytes,
                             const std::function<void(const std::string&)>& phase) {
  if (phase) phase("decode");
  reader::DecodedExport decoded;
  const reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  // Marks the end of the decoding, so it is announced for malformed bytes too, though no
  // validation follows for them.
  if (phase) phase("validate");
  Validation validation;
  if (!status.ok()) {
    // Taken from the input, since the decoding did not finish. The counts keep their defaults, and
    // no findings are filled in.
    validation.size = bytes.size();
    validation.malformed =
        Malformation{status.offset(), status.expected(), status.found(), status.ToString()};
    return validation;
  }
  Fill(validation, decoded, reader::ValidateExport(decoded));
  return validation;
}

std::string ValidationText(const std::string& name, const Validation& validation) {
  // Tested before valid(), because malformed bytes have a message but no report to print.
  if (validation.malformed) {
    return name + ": malformed export sequence: " + validation.malformed->message + "\n";
  }
  if (!validation.valid()) return name + ": invalid export sequence:\n" + validation.report;
  return name + ": valid export sequence of " + tool::CountOf(validation.size, "byte", "bytes") +
         ", " + tool::CountOf(static_cast<std::size_t>(validation.nodeCount), "node", "nodes") +
         ", " + tool::CountOf(validation.entryCount, "entry", "entries") + ", " +
         (validation.activeNumber ? "an" : "no") + " active object\n";
}

void WriteValidationJson(std::ostream& out, const std::string& name, const Validation& validation) {
  using Json = nlohmann::ordered_json;
  // ordered_json keeps the order of insertion, so the keys are written in the order they are set
  // here.
  Json result = {{"input", name}, {"valid", validation.valid()}, {"size", validation.size}};
  if (validation.malformed) {
    result["malformed"] = {{"offset", validation.malformed->offset},
                           {"expected", validation.malformed->expected},
                           {"found", validation.malformed->found}};
  } else {
    result["node_count"] = validation.nodeCount;
    result["entry_count"] = validation.entryCount;
    result["active_number"] = validation.activeNumber ? Json(*validation.activeNumber) : nullptr;
    // Starts as an explicit array, so that no findings are written as [] and not as null.
    Json findings = Json::array();
    for (const Finding& finding : validation.findings) {
      findings.push_back({{"offset", finding.offset}, {"message", finding.message}});
    }
    result["findings"] = std::move(findings);
    result["unreported"] = validation.unreported;
  }
  // Indents by two spaces. With the replace handler, a name or message that is not valid UTF-8
  // gets replacement characters; the default handler would throw.
  out << result.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// True says only that the index can be built; the validator's rules are not checked.
bool Decodes(std::string_view bytes) {
  reader::ExportIndex index;
  return reader::ExportIndex::Build(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), &index)
      .ok();
}

}  // namespace zot::files
