// Fuzzes the export over hostile hosts. The input describes an assembly for the
// in-memory host and how its components answer (nulls, negative results, shorter
// type-name lists, missing interfaces, empty and very long identifiers and names,
// wide and deep trees, walks that disagree with their counts), the current editor,
// and a fault to plan. Each input runs, from a fresh library state, two exports
// and the ProdNav protocol over the same assembly. It fails when an export's
// sequence does not decode, a sequence of a consistent host does not validate (but
// for non-finite placements, which are the host's own data), the capacity of a
// sequence differs from its length, an error other than the platform's escapes,
// _ProdIds loses its pairing with _ProdCount, or anything the host counts is left
// alive.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ExportDecoder.h"
#include "ExportValidator.h"
#include "FuzzInput.h"
#include "LibraryState.h"
#include "ProdNav.h"
#include "ProdNavV4.h"
#include "TreeNavigator.h"
#include "ZOTPlatformError.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::fuzz {
namespace {

using I = ProdNavV4Inspector;

#define FUZZ_CHECK(condition, ...)                            \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s: ", #condition); \
      std::fprintf(stderr, __VA_ARGS__);                      \
      std::fprintf(stderr, "\n");                             \
      std::abort();                                           \
    }                                                         \
  } while (0)

constexpr const char* kTypeNames[] = {"ZOTPart", "model", "VXDB", "VXDBmodel", "ZOTProduct", ""};
constexpr host::Interface kInterfaces[] = {
    host::Interface::Product,        host::Interface::ProductRep,    host::Interface::Movable,
    host::Interface::LinkableObject, host::Interface::VisProperties, host::Interface::SpecObject,
    host::Interface::SpecAttrAccess,
};

std::string Text(FuzzInput& in) {
  // Empty, short, or very long.
  switch (in.Below(8)) {
    case 0:
      return "";
    case 1:
      return std::string(1000u * (1 + in.Below(16)), static_cast<char>('a' + in.Below(26)));
    default:
      return in.Bytes(16);
  }
}

ZOTMathTransformation PlacementFrom(FuzzInput& in) {
  switch (in.Below(3)) {
    case 0: {
      auto v = [&] { return static_cast<double>(static_cast<std::int8_t>(in.Byte())); };
      return host::Translation(v(), v(), v());
    }
    case 1:
      return host::Rotation(in.Byte() % 3 == 0, in.Byte() % 2, 1, in.Byte() / 16.0);
    default: {
      std::vector<double> coef(12);
      for (double& c : coef) c = in.Double();
      return host::FromCoefficients(coef);
    }
  }
}

void DescribeInstance(FuzzInput& in, host::Instance& inst) {
  const std::uint8_t what = in.Byte();
  if (what & 0x02) {
    switch (in.Below(5)) {
      case 0:
        inst.Hidden();
        break;
      case 1:
        inst.ShowAttr(in.Int32());
        break;
      case 2:
        inst.GetPropertiesResult(E_FAIL);
        break;
      case 3:
        inst.GetShowAttrResult(E_FAIL);
        break;
      default:
        inst.ShowAttr(0);
        break;
    }
  }
  if (what & 0x04) inst.Placement(PlacementFrom(in));
  if (what & 0x08) {
    if (in.OneIn(4)) {
      inst.NoPersistentObject();
    } else {
      inst.Identifier(Text(in));
    }
  }
  if (what & 0x10) {
    if (in.OneIn(4)) {
      inst.NoDocument();
    } else {
      inst.Document(Text(in));
    }
  }
  if (what & 0x20) {
    if (in.Flag()) inst.Component(in.Int32());
    if (in.Flag()) inst.Position(in.Int32());
  }
  // Odd answers of the representation apply to the documents given after them.
  if (what & 0x40) {
    const std::uint8_t odd = in.Byte();
    if (odd & 0x01) inst.RepresentationMissing();
    if (odd & 0x02) inst.ListDocumentsResult(odd & 0x40 ? E_FAIL : 1);
    if (odd & 0x04) inst.DocumentListNull();
    if (odd & 0x08) inst.TypeNameListNull();
    if (odd & 0x10) inst.TypeNamesShorter(1 + in.Below(3));
    if (odd & 0x20) inst.HasRepresentationAnswer(static_cast<int>(in.Below(3)) - 1);
  }
  if (what & 0x01) {
    std::vector<host::DocumentSpec> documents(in.Below(4));
    for (host::DocumentSpec& d : documents) {
      d.type = kTypeNames[in.Below(6)];
      d.id = Text(in);
      d.hasDocId = !in.OneIn(6);
      d.hasComponent = !in.OneIn(8);
    }
    inst.Representation(std::move(documents));
  }
  if (what & 0x80) {
    const std::uint8_t off = in.Byte();
    if (off & 0x80) inst.ListingNull();
    for (std::size_t i = 0; i < 7; ++i)
      if (off & (1u << i)) inst.Without(kInterfaces[i]);
  }
}

void DescribeReference(FuzzInput& in, host::Reference& r) {
  if (!in.OneIn(3)) return;
  const std::uint8_t a = in.Byte();
  const std::uint8_t b = in.Byte();
  if (a & 0x01) r.ProductWalkNull();
  if (a & 0x02) r.ProductWalkEmpty();
  if (a & 0x04) r.ProductWalkKeep(static_cast<int>(in.Below(4)));
  if (a & 0x08) r.ProductWalkExtra(static_cast<int>(in.Below(4)));
  if (a & 0x10) r.FeatureWalkNull();
  if (a & 0x20) r.FeatureWalkEmpty();
  if (a & 0x40) r.FeatureWalkKeep(static_cast<int>(in.Below(4)));
  if (a & 0x80) r.FeatureWalkExtra(static_cast<int>(in.Below(4)));
  if (b & 0x01) r.GetAllInstancesResult(b & 0x40 ? E_FAIL : 1);
  if (b & 0x02) r.DefiningFeatureMissing();
  if (b & 0x04) r.DefiningFeatureWithoutInterface();
  if (b & 0x08) r.DefiningProductNull();
}

// Builds the assembly: a shape, the instances with their answers, the references'
// walks and the editor.
void DescribeAssembly(FuzzInput& in, host::Assembly& assembly) {
  const std::uint32_t shape = in.Below(4);  // random, chain, flat, bushy
  std::uint32_t count = 1 + in.Below(48);
  if ((shape == 1 || shape == 2) && in.OneIn(16)) count = 100 + in.Below(900);
  const std::uint32_t references = 1 + in.Below(4);
  auto referenceName = [&](std::uint32_t i) {
    return i < references ? "ref" + std::to_string(i) : std::string();
  };

  std::vector<host::Instance*> instances;
  instances.push_back(&assembly.Root("n0", referenceName(in.Below(references + 1))));
  DescribeInstance(in, *instances.back());
  for (std::uint32_t i = 1; i < count; ++i) {
    std::size_t parent = 0;
    switch (shape) {
      case 0:
        parent = in.Below(static_cast<std::uint32_t>(instances.size()));
        break;
      case 1:
        parent = instances.size() - 1;
        break;
      case 2:
        parent = 0;
        break;
      default: {
        const std::size_t recent = instances.size() < 8 ? instances.size() : 8;
        parent = instances.size() - 1 - in.Below(static_cast<std::uint32_t>(recent));
        break;
      }
    }
    host::Instance& child =
        instances[parent]->Child("n" + std::to_string(i), referenceName(in.Below(references + 1)));
    instances.push_back(&child);
    // Large trees take their answers from a few instances only, so that they stay cheap.
    if (count < 100 || in.OneIn(16)) DescribeInstance(in, child);
  }
  for (std::uint32_t i = 0; i < references; ++i)
    DescribeReference(in, assembly.GetReference(referenceName(i)));

  switch (in.Below(6)) {
    case 0:
      assembly.ClearEditor();
      break;
    case 1:
      assembly.EditorWithoutPath();
      break;
    case 2:
      assembly.ActiveComponent(nullptr);
      break;
    case 3:
      assembly.ActiveComponent(
          instances[in.Below(static_cast<std::uint32_t>(instances.size()))]->component());
      break;
    default: {
      std::vector<host::Instance*> path;
      for (host::Instance* at = instances[in.Below(static_cast<std::uint32_t>(instances.size()))];
           at; at = at->parent())
        path.insert(path.begin(), at);
      assembly.SetActive(path);
      break;
    }
  }
}

std::string Describe(const host::LiveCounts& c) {
  return "components " + std::to_string(c.components) + ", references " +
         std::to_string(c.references) + ", lists " + std::to_string(c.lists) + ", iterators " +
         std::to_string(c.iterators) + ", sequences " + std::to_string(c.sequences) + ", strings " +
         std::to_string(c.strings) + ", transformations " + std::to_string(c.transformations) +
         ", collections " + std::to_string(c.collections);
}

// Checks the pairing of _ProdIds with _ProdCount and that nothing but the new
// records is left alive.
void CheckBalanced(const LibrarySnapshot& before, const char* stage) {
  FUZZ_CHECK(I::ProdIdsSize() == I::ProdCount(), "%s: _ProdIds has %d positions for %d nodes",
             stage, I::ProdIdsSize(), I::ProdCount());
  const host::LiveCounts expected = before.Expected();
  FUZZ_CHECK(host::Live() == expected, "%s: live %s; expected %s", stage,
             Describe(host::Live()).c_str(), Describe(expected).c_str());
}

// Runs one export. Returns false when the platform raised its error.
bool RunExport(ZOTIProduct_var& product, bool mustValidate, const char* stage) {
  const LibrarySnapshot before = LibrarySnapshot::Take();
  const int countBefore = I::ProdCount();
  std::unique_ptr<_SEQUENCE_octet> sequence;
  bool raised = false;
  try {
    sequence.reset(ProdNavV4::ComputeSequenceForV4(product));
  } catch (const ZOTPlatformError&) {
    raised = true;
  }
  if (sequence) {
    FUZZ_CHECK(sequence->max() == sequence->length(), "%s: capacity %zu, length %zu", stage,
               sequence->max(), sequence->length());
    reader::DecodedExport decoded;
    const reader::ReadStatus status =
        reader::DecodeExport(sequence->data(), sequence->length(), &decoded);
    FUZZ_CHECK(status.ok(), "%s: %s", stage, status.ToString().c_str());
    FUZZ_CHECK(decoded.node_count == I::ProdCount(), "%s: node count %d, _ProdCount %d", stage,
               decoded.node_count, I::ProdCount());
    if (mustValidate) {
      // A host's placements are its own data: arbitrary coefficients, or what composing
      // them gives, may be infinite or NaN, which the validator rightly reports as
      // invalid. Every other check must pass.
      for (reader::ExportEntry& entry : decoded.entries) {
        for (double& coefficient : entry.placement) {
          if (!std::isfinite(coefficient)) coefficient = 0;
        }
      }
      const reader::ValidationReport report = reader::ValidateExport(decoded);
      FUZZ_CHECK(report.ok(), "%s:\n%s", stage, report.ToString().c_str());
    }
    sequence.reset();
  } else if (!raised) {
    // A null result numbers nothing unless a tree was built and had no records.
    FUZZ_CHECK(I::ProdCount() >= countBefore, "%s: _ProdCount went down", stage);
  }
  CheckBalanced(before, stage);
  return !raised;
}

// Runs the navigator protocol over the whole tree, with the fault of the plan.
void RunProtocol(ZOTIProduct_var& product, std::uint32_t faultAt, host::FaultKind kind) {
  const host::LiveCounts before = host::Live();
  host::ResetCallCounts();
  if (faultAt != 0) host::InjectFaultAt(faultAt, kind);
  try {
    NavigatorPtr root(new TreeNavigator(product));
    ProdNav::AddRoot(root.get());
    struct Unregister {
      ProdNav* navigator;
      ~Unregister() { ProdNav::RemoveRoot(navigator); }
    } unregister{root.get()};
    FUZZ_CHECK(ProdNav::FindRoot(product) == root.get() || product == nullptr ||
                   root->GetProduct() == nullptr,
               "FindRoot does not give the registered root");
    root->CreateInformation();
  } catch (const ZOTPlatformError&) {
  }
  host::ClearFaults();
  FUZZ_CHECK(host::Live() == before, "ProdNav protocol: live %s; before %s",
             Describe(host::Live()).c_str(), Describe(before).c_str());
}

}  // namespace
}  // namespace zot::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zot;
  using namespace zot::fuzz;
  // The meta-class and the roots registry, made once per process like the
  // library's other lasting state.
  static const bool once = [] {
    ProdNav::MetaObject();
    ProdNav::AddRoot(nullptr);
    ProdNav::RemoveRoot(nullptr);
    return true;
  }();
  (void)once;
  I::Reset();
  host::ClearFaults();

  FuzzInput in(data, size);
  {
    host::Assembly assembly;
    DescribeAssembly(in, assembly);
    ZOTIProduct_var product = assembly.RootProduct();

    // The planned answer: a call that always answers negatively, or one fault.
    const std::uint8_t plan = in.Byte();
    const auto call =
        static_cast<host::Call>(in.Below(static_cast<std::uint32_t>(host::kCallCount)));
    const std::uint32_t at = 1 + in.Below(4096);
    const bool consistent = plan % 4 >= 2;
    host::ResetCallCounts();
    if (plan % 4 == 0) host::SetAlwaysNegative(call, true);
    if (plan % 4 == 1)
      host::InjectFaultAt(at, in.Flag() ? host::FaultKind::Throw : host::FaultKind::Negative);
    RunExport(product, consistent || plan % 4 == 0, "faulted export");
    host::ClearFaults();
    RunExport(product, true, "next export");
    const std::uint32_t protocolFault = in.OneIn(2) ? 1 + in.Below(512) : 0;
    RunProtocol(product, protocolFault,
                in.Flag() ? host::FaultKind::Throw : host::FaultKind::Negative);
  }
  host::ClearFaults();
  I::Reset();
  return 0;
}
