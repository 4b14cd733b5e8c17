// The order in which one export calls the platform, on an assembly small enough to
// write every call down: R, with the assembly node A (reference Sub, a "VXDBmodel"
// document) over the part C (reference Bolt, a "VXDB" document), R active.
//
// A real host's calls have consequences (asking for a representation may load it, a
// walk may rely on the handles its caller holds, the first failing call decides which
// error the caller sees), so the order is part of the export's contract.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ProdNavV4.h"
#include "SequenceTestSupport.h"
#include "ZOTIPrdRepresentation.h"
#include "ZOTIProductRep.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using host::Call;
using Calls = std::vector<Call>;

Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Calls Repeat(Call call, int times) { return Calls(static_cast<std::size_t>(times), call); }

// A listing element found shown: product interface, visual properties, show attribute.
const Calls kShown = {Call::QueryInterface, Call::QueryInterface, Call::GetProperties,
                      Call::GetShowAttr};

// The representation test of a product with a representation, whose first type name
// is the test's `compares`-th name.
Calls RepresentationTest(int compares) {
  return Calls{Call::HasRepresentation, Call::QueryInterface, Call::GetRepresentation,
               Call::ListDocuments} +
         Repeat(Call::Compare, compares);
}

// A node constructed: its identifier record (persistent object, identifier bytes,
// "_Component", the representation bag, the owning document's storage name, the
// record itself) appended to the node table.
const Calls kNode = {Call::QueryInterface,    Call::GetPersistentObject, Call::GetIdentifierBytes,
                     Call::SequenceAllocate,  Call::QueryInterface,      Call::QueryInterface,
                     Call::FindAttributeKey,  Call::QueryInterface,      Call::GetBagRepFeature,
                     Call::GetOwningDocument, Call::StorageName,         Call::SequenceAllocate,
                     Call::CollectionAppend};

// A node's list with its own record: the test, the test again, then the record's own
// asking, whose first type name is the record's `compares`-th name; the identifier is
// read before the tag is chosen.
Calls OwnRecord(int testCompares, int recordCompares) {
  return RepresentationTest(testCompares) + RepresentationTest(testCompares) +
         Calls{Call::QueryInterface, Call::GetRepresentation, Call::ListDocuments,
               Call::QueryInterface, Call::GetDocIdentifier} +
         Repeat(Call::Compare, recordCompares) +
         Calls{Call::SequenceAllocate, Call::CollectionAppend};
}

const Calls kPlacement = {Call::QueryInterface, Call::ComputePlacement};
// One record lifted into the parent's collection.
const Calls kLift = {Call::SequenceAllocate, Call::CollectionAppend};

class PlatformCallOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // How often the sequence grows depends on the node table's size: start from a
    // fresh process's empty table, whatever ran before in this one.
    ProdNavV4Inspector::ResetNodeTable();
    host::Instance& r = assembly_.Root("R");
    host::Instance& a = r.Child("A", "Sub").Representation({{"VXDBmodel", "a.db"}});
    a.Child("C", "Bolt").Representation({{"VXDB", "c.vxdb"}});
    assembly_.SetActive({"R"});
    product_ = assembly_.RootProduct();
  }
  void TearDown() override {
    host::SetTracing(false);
    host::SetCallObserver(nullptr);
    host::ClearTrace();
  }

  // Exports R with tracing on; the sequence must come out.
  void TracedExport() {
    host::ClearTrace();
    host::SetTracing(true);
    SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(product_));
    host::SetTracing(false);
    ASSERT_NE(sequence, nullptr);
  }

  host::Assembly assembly_;
  ZOTIProduct_var product_;
};

TEST_F(PlatformCallOrderTest, ExportCallsThePlatformInTheDefinedOrder) {
  TracedExport();
  struct Step {
    const char* what;
    Calls calls;
  };
  const Step steps[] = {
      {"listings of R, A and C, with A and C found shown",
       Calls{Call::ListChildProducts} + kShown + Calls{Call::ListChildProducts} + kShown +
           Calls{Call::ListChildProducts}},
      // "VXDB" is the test's third name.
      {"C: the representation test, then its node", RepresentationTest(3) + kNode},
      {"C joins A's children", {Call::CollectionAppend}},
      // "VXDBmodel" is the test's fourth name. An error here leaves A unnumbered.
      {"A: the representation test after its children and before its node", RepresentationTest(4)},
      {"A's node", kNode},
      // "VXDBmodel" is the record's third name.
      {"A's own record: the identifier is read before the tag is chosen", OwnRecord(4, 3)},
      // "VXDB" is the record's fourth name, after "VXDBmodel".
      {"C's own record, asked for by A's lift", OwnRecord(3, 4)},
      {"C's placement, and its record lifted into A's list",
       kPlacement + kLift + Calls{Call::CollectionAppend}},
      {"A joins R's children; R: the representation test, then its node",
       Calls{Call::CollectionAppend, Call::HasRepresentation} + kNode},
      {"R's list: A's placement and A's two records lifted",
       Calls{Call::HasRepresentation} + kPlacement + kLift + kLift +
           Calls{Call::CollectionAppend, Call::CollectionAppend}},
      {"the node table and the entry table grow the export sequence",
       Repeat(Call::SequenceAllocate, 7)},
      {"the active product: the editor's path ends at R",
       {Call::GetCurrentEditor, Call::GetActivePath, Call::InitToLeafElement,
        Call::NextFatherElement, Call::QueryInterface}},
      {"the active object sequence's head, made at its final size at once",
       {Call::SequenceAllocate, Call::GetDefiningProduct}},
      // The block's count and places are added before the feature walk begins.
      {"A's product walk: the feature, A's number, the count of further instances",
       {Call::ResolveInstance, Call::GetProdListOfAllInstances, Call::NextElement,
        Call::QueryInterface, Call::SequenceAllocate, Call::NextElement, Call::NextElement,
        Call::SequenceAllocate}},
      {"A's feature walk: the feature passed over, then A found in the tree",
       {Call::QueryInterface, Call::GetAllInstances, Call::NextElement, Call::NextElement,
        Call::QueryInterface, Call::NextElement}},
  };

  const Calls& trace = host::Trace();
  auto at = trace.begin();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const auto left = static_cast<std::size_t>(trace.end() - at);
    const auto end = at + static_cast<std::ptrdiff_t>(std::min(left, step.calls.size()));
    EXPECT_EQ(Calls(at, end), step.calls);
    if (HasFailure()) return;  // the later steps would only show the same shift
    at = end;
  }
  EXPECT_EQ(Calls(at, trace.end()), Calls()) << "calls after the last step";
}

// Holds one reference of its own on p to read the count, and gives it back.
std::uint32_t ReferencesOn(ZOTIProduct* p) {
  p->AddRef();
  return p->Release();
}

TEST_F(PlatformCallOrderTest, HandlesTakenForAChildAreHeldUntilItsWalksEnd) {
  ZOTIProduct* sub = assembly_.GetReference("Sub").product();
  const std::uint32_t before = ReferencesOn(sub);
  std::vector<std::uint32_t> atProductWalk;
  std::vector<std::uint32_t> atFeatureWalk;
  host::SetCallObserver([&](Call call) {
    if (call == Call::GetProdListOfAllInstances) atProductWalk.push_back(ReferencesOn(sub));
    if (call == Call::GetAllInstances) atFeatureWalk.push_back(ReferencesOn(sub));
  });
  TracedExport();

  // A's reference is Sub, which is also the feature its walks start with. When the
  // product walk is asked for, the export holds the resolved reference; when the
  // feature walk is asked for, it still holds that one, and also the product walk's
  // first element, the feature cast from it and the feature queried for the walk.
  EXPECT_EQ(atProductWalk, std::vector<std::uint32_t>{before + 1});
  EXPECT_EQ(atFeatureWalk, std::vector<std::uint32_t>{before + 4});
  EXPECT_EQ(ReferencesOn(sub), before);
}

// Holds one reference of its own on p to read the count, and gives it back.
std::uint32_t ReferencesOn(ZOTBaseUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST_F(PlatformCallOrderTest, RepresentationIsHeldWhileItsDocumentIsAnswered) {
  struct Part {
    const char* what;
    std::vector<std::string> path;
    int compares;  // the test before the node, twice more for the list, the record's
  };
  // "VXDBmodel" is the test's fourth name and the record's third; "VXDB" the test's
  // third and the record's fourth.
  const Part parts[] = {{"A", {"R", "A"}, 4 + 4 + 4 + 3}, {"C", {"R", "A", "C"}, 3 + 3 + 3 + 4}};
  std::vector<ZOTIPrdRepresentation_var> representations;
  std::vector<std::uint32_t> before;
  for (const Part& part : parts) {
    const ZOTIProductRep_var productRep(assembly_.Find(part.path)->product());
    ZOTIPrdRepresentation_var representation;
    productRep->GetRepresentation(representation);
    ASSERT_NE(representation, nullptr);
    before.push_back(ReferencesOn(representation.get()));
    representations.push_back(representation);
  }
  // For each part: the type-name comparisons and identifier readings during which the
  // export held a handle on its representation.
  std::vector<int> heldAtCompare(representations.size());
  std::vector<int> heldAtIdentifier(representations.size());
  host::SetCallObserver([&](Call call) {
    if (call != Call::Compare && call != Call::GetDocIdentifier) return;
    for (std::size_t i = 0; i < representations.size(); ++i) {
      if (ReferencesOn(representations[i].get()) != before[i] + 1) continue;
      ++(call == Call::Compare ? heldAtCompare : heldAtIdentifier)[i];
    }
  });
  TracedExport();

  for (std::size_t i = 0; i < representations.size(); ++i) {
    SCOPED_TRACE(parts[i].what);
    // The representation and its lists are held from the listing until the type
    // name is compared (and, for the record, the identifier read and the tag
    // chosen), then given back.
    EXPECT_EQ(heldAtCompare[i], parts[i].compares);
    EXPECT_EQ(heldAtIdentifier[i], 1);
    EXPECT_EQ(ReferencesOn(representations[i].get()), before[i]);
  }
}

}  // namespace
}  // namespace zot::test
