// The representation test, the own and lifted representation records, placements
// and the lists of records that nodes hold.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProdNavV4Inspector.h"
#include "RepresentationRecords.h"
#include "TreeTestSupport.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using host::Assembly;
using host::Call;
using host::DocumentSpec;
using host::Instance;
using I = ProdNavV4Inspector;
namespace rec = format::rep_record;

constexpr double kPi = 3.14159265358979323846;

// Placements that do not commute with one another.
ZOTMathTransformation PlacementA() {
  // The right-hand factor of a product acts first, so a point is rotated and then translated. The
  // same holds for the two placements below.
  return host::Translation(1, 0, 0) * host::Rotation(0, 0, 1, kPi / 2);
}
ZOTMathTransformation PlacementB() {
  return host::Translation(0, 2, 0) * host::Rotation(1, 0, 0, kPi / 3);
}
ZOTMathTransformation PlacementC() {
  return host::Translation(0, 0, 3) * host::Rotation(0, 1, 1, kPi / 5);
}

// Shifting takes the low byte first whatever the byte order of the machine: 120 becomes 78 00 00
// 00 in hexadecimal.
void AppendLe32(std::vector<unsigned char>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void AppendText(std::vector<unsigned char>& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Writes the twelve coefficients as 96 bytes, each double as its low 32 bits and then its high 32
// bits. 1.0, whose bits are 3FF0000000000000, ends in the bytes F0 3F.
void AppendPlacement(std::vector<unsigned char>& bytes, const ZOTMathTransformation& t) {
  for (double c : Coefs(t)) {
    std::uint64_t bits;
    // Copying the bits instead of converting the value keeps the sign of a zero and the exact
    // pattern of a NaN, which the byte comparisons below depend on.
    std::memcpy(&bits, &c, sizeof bits);
    AppendLe32(bytes, static_cast<std::uint32_t>(bits));
    AppendLe32(bytes, static_cast<std::uint32_t>(bits >> 32));
  }
}

// Applies a record's placement to a point.
std::vector<double> MapByRecord(const _SEQUENCE_octet& record, const double in[3]) {
  const ZOTMathTransformation t = host::FromCoefficients(RecordPlacement(record));
  // The vector has its three elements before the call because Apply writes through a raw pointer.
  std::vector<double> out(3);
  t.Apply(in, out.data());
  return out;
}

// Each row is put to ProductHasARep, BuildRepId and Create in turn, and the three must agree: with
// a null tag they answer false, null and null; otherwise they answer true, a record with that tag,
// and a node.
TEST(RepresentationTestTest, OnlyTheFirstDocumentsTypeNameCounts) {
  struct Case {
    const char* name;
    std::function<void(Instance&)> configure;
    const char* tag;  // null: no representation
  };
  // The lambdas with a [&] capture refer to this vector, so it has to be declared before the table
  // and live as long as it.
  const std::vector<DocumentSpec> part = {{"ZOTPart", "id"}};
  const Case cases[] = {
      {"ZOTPart",
       [](Instance& x) {
         x.Representation({{"ZOTPart", "id"}});
       },
       "PART"},
      {"model",
       [](Instance& x) {
         x.Representation({{"model", "id"}});
       },
       "FILE"},
      {"VXDB",
       [](Instance& x) {
         x.Representation({{"VXDB", "id"}});
       },
       "DBMS"},
      {"VXDBmodel",
       [](Instance& x) {
         x.Representation({{"VXDBmodel", "id"}});
       },
       "DBMS"},
      {"later documents do not matter",
       [](Instance& x) {
         x.Representation({{"model", "a"}, {"other", "b"}, {"ZOTPart", "c"}});
       },
       "FILE"},
      {"unknown type",
       [](Instance& x) {
         x.Representation({{"CATPart", "id"}});
       },
       nullptr},
      {"type names compare exactly",
       [](Instance& x) {
         x.Representation({{"zotpart", "id"}});
       },
       nullptr},
      {"a prefix is no match",
       [](Instance& x) {
         x.Representation({{"VXD", "id"}});
       },
       nullptr},
      {"unknown first, ZOTPart second",
       [](Instance& x) {
         x.Representation({{"other", "a"}, {"ZOTPart", "b"}});
       },
       nullptr},
      {"no product-representation interface",
       [&](Instance& x) { x.Representation(part).Without(host::Interface::ProductRep); }, nullptr},
      {"no representation", [&](Instance& x) { x.Representation(part).RepresentationMissing(); },
       nullptr},
      {"ListDocuments negative",
       [&](Instance& x) { x.Representation(part).ListDocumentsResult(E_FAIL); }, nullptr},
      {"no document list", [&](Instance& x) { x.Representation(part).DocumentListNull(); },
       nullptr},
      {"no documents", [](Instance& x) { x.Representation({}); }, nullptr},
      {"no type-name list", [&](Instance& x) { x.Representation(part).TypeNameListNull(); },
       nullptr},
      {"empty type-name list", [&](Instance& x) { x.Representation(part).TypeNamesShorter(1); },
       nullptr},
      {"shorter type-name list with a first element",
       [](Instance& x) {
         // Two documents with one type name dropped still leave "ZOTPart" in first place, which is
         // enough for a tag. In the row above, the single document's list becomes empty and there
         // is nothing to compare.
         x.Representation({{"ZOTPart", "a"}, {"model", "b"}}).TypeNamesShorter(1);
       },
       "PART"},
      {"no representation at all", [](Instance&) {}, nullptr},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Assembly assembly;
    row.configure(assembly.Root("R"));
    ZOTIProduct_var product = assembly.RootProduct();
    // Taken once the product handle exists, so that the handle is in both counts and a difference
    // can come from the calls under test alone.
    const host::LiveCounts before = host::Live();

    EXPECT_EQ(ProductHasARep(product), row.tag != nullptr);
    EXPECT_EQ(host::Live(), before);  // lists, handles and strings all released

    RecordPtr record(BuildRepId(product, 42));
    if (!row.tag) {
      EXPECT_EQ(record, nullptr);
      // The root has no children here, so without a representation there is nothing left that
      // could justify a node.
      EXPECT_EQ(ProdNavV4::Create(product), nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(RecordTag(*record), row.tag);
    // The record is itself a live sequence and has to go before the counts are compared.
    record.reset();
    EXPECT_EQ(host::Live(), before);

    // The tree comes after the last comparison of live counts because a node's entry in _ProdIds
    // outlives the node and would upset them.
    Tree tree = Create(product);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(I::HasARep(tree.get()), 1);
  }
  ZOTIProduct_var none;
  EXPECT_FALSE(ProductHasARep(none));
}

// The record's own asking reads the first document's identifier before it chooses the
// tag, also when no tag comes of it (the platform may answer differently the second
// time); a record without a tag is not made.
TEST(RepresentationRecordTest, IdentifierIsAskedForBeforeTheTagIsChosen) {
  // The expected traces are put together from these pieces: the calls that reach the document
  // list, the two that fetch the identifier, and four name comparisons. Four is the full set, so
  // an unknown type costs all of them. "VXDBmodel" matches at the third and "VXDB" at the fourth.
  const std::vector<Call> asking = {Call::QueryInterface, Call::GetRepresentation,
                                    Call::ListDocuments};
  const std::vector<Call> identifier = {Call::QueryInterface, Call::GetDocIdentifier};
  const std::vector<Call> allNames(4, Call::Compare);
  auto calls = [](std::initializer_list<std::vector<Call>> parts) {
    std::vector<Call> all;
    for (const std::vector<Call>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* name;
    std::function<void(Instance&)> configure;
    std::vector<Call> expected;
    const char* tag;  // null: no record
  };
  const Case cases[] = {
      {"unknown type",
       [](Instance& x) {
         x.Representation({{"CATPart", "id"}});
       },
       calls({asking, identifier, allNames}), nullptr},
      {"no type-name list",
       [](Instance& x) {
         // Without type names nothing can be compared, yet the identifier calls are still
         // expected, which shows that they do not wait for the names.
         x.Representation({{"ZOTPart", "id"}}).TypeNameListNull();
       },
       calls({asking, identifier}), nullptr},
      {"unknown type, document without identifier interface",
       [](Instance& x) {
         // The document is asked for its identifier interface and has none, so GetDocIdentifier
         // drops out of the trace while all four comparisons still run.
         x.Representation({{"CATPart", "id", /*hasDocId=*/false}});
       },
       calls({asking, {Call::QueryInterface}, allNames}), nullptr},
      {"VXDB, compared after VXDBmodel",
       [](Instance& x) {
         // SequenceAllocate is last in the trace: memory for the record is taken once the tag is
         // known, so the rows without a tag allocate none.
         x.Representation({{"VXDB", "id"}});
       },
       calls({asking, identifier, allNames, {Call::SequenceAllocate}}), "DBMS"},
      {"VXDBmodel",
       [](Instance& x) {
         x.Representation({{"VXDBmodel", "id"}});
       },
       calls({asking, identifier, std::vector<Call>(3, Call::Compare), {Call::SequenceAllocate}}),
       "DBMS"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Assembly assembly;
    row.configure(assembly.Root("R"));
    ZOTIProduct_var product = assembly.RootProduct();
    // Tracing covers BuildRepId alone. Leaving it on longer would add the calls of the checks and
    // of the record's release to a trace that is compared for exact equality.
    host::ClearTrace();
    host::SetTracing(true);
    RecordPtr record(BuildRepId(product, 42));
    host::SetTracing(false);
    EXPECT_EQ(host::Trace(), row.expected);
    if (!row.tag) {
      EXPECT_EQ(record, nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(RecordTag(*record), row.tag);
    EXPECT_EQ(RecordIdentifier(*record), "id");
  }
  // The trace is state of the host and not of this test, so it is left empty for the tests that
  // follow.
  host::ClearTrace();
}

TEST(RepresentationTestTest, HasRepresentationZeroAnswersNoWhateverTheDocuments) {
  Assembly assembly;
  assembly.Root("R").Representation({{"ZOTPart", "id"}}).HasRepresentationAnswer(0);
  ZOTIProduct_var product = assembly.RootProduct();
  host::ResetCallCounts();
  EXPECT_FALSE(ProductHasARep(product));
  // Read before Create runs, so the zero speaks for ProductHasARep alone: a HasRepresentation
  // answer of 0 ends the test before any document is listed.
  EXPECT_EQ(host::CallCount(Call::ListDocuments), 0u);
  EXPECT_EQ(ProdNavV4::Create(product), nullptr);
}

TEST(RepresentationRecordTest, OwnRecordHoldsTagIdentifierAndNumber) {
  struct Case {
    const char* name;
    DocumentSpec document;
    std::string identifier;  // as the record holds it
  };
  const Case cases[] = {
      {"three ASCII characters", {"ZOTPart", "abc"}, "abc"},
      {"empty identifier", {"ZOTPart", ""}, ""},
      {"no identifier interface", {"ZOTPart", "abc", /*hasDocId=*/false}, ""},
      {"no component", {"ZOTPart", "abc", true, /*hasComponent=*/false}, ""},
      {"more bytes than characters", {"model", "\xC3\xA9\xE2\x82\xAC"}, "\xC3\xA9\xE2\x82\xAC"},
  };
  // The offsets checked in this loop follow from the layout: flag at 0, placement in 1 to 96, tag
  // in 97 to 100, identifier length at 101, identifier from 105, then the node number. For "abc"
  // the number stands at 108 and the record has 112 bytes.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Assembly assembly;
    assembly.Root("R").Representation({row.document});
    Tree tree = Create(assembly.RootProduct());
    ASSERT_NE(tree, nullptr);
    const int number = I::Number(tree.get());
    // GetRepId hands over a new record that the caller must delete, unlike the records in a node's
    // list, which the tests below read through plain pointers.
    const RecordPtr record(I::GetRepId(tree.get()));
    ASSERT_NE(record, nullptr);

    // The length counts bytes and not characters: the last row has two characters in five bytes,
    // which makes a record of 114 bytes.
    const std::size_t l = row.identifier.size();
    ASSERT_EQ(record->length(), 109 + l);
    // The buffer is allocated at its final size, with no spare room.
    EXPECT_EQ(record->max(), record->length());
    EXPECT_EQ((*record)[rec::kFlagOffset], 0);
    // Flag 0 stands for the identity, and the placement bytes say so.
    EXPECT_EQ(RecordPlacement(*record), Coefs(ZOTMathTransformation()));
    EXPECT_EQ(RecordTag(*record), row.document.type == "model" ? "FILE" : "PART");
    EXPECT_EQ(Int32At(*record, 101), static_cast<std::int32_t>(l));
    EXPECT_EQ(TextAt(*record, 105, l), row.identifier);
    EXPECT_EQ(Int32At(*record, 105 + l), number);
  }
}

// R gets its node through C alone. Its list then holds C's lifted record, but that does not count
// as a representation of R, so HasARep stays 0.
TEST(RepresentationRecordTest, GetRepIdIsNullWithoutARepresentation) {
  Assembly assembly;
  assembly.Root("R").Child("C").Representation({{"ZOTPart", "abc"}});
  Tree tree = Create(assembly.RootProduct());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(I::GetRepId(tree.get()), nullptr);
  EXPECT_EQ(I::HasARep(tree.get()), 0);
}

// R: A (placement PA): C ("ZOTPart", "abc", placement PC).
class WorkedExampleTest : public ::testing::Test {
 protected:
  void Build(bool aCarriesARepresentation) {
    // This translation must not turn up in any record. A node's placement is applied when its
    // father lifts the node's records, and the root has no father.
    Instance& r = assembly_.Root("R").Placement(host::Translation(9, 9, 9));
    Instance& a = r.Child("A").Placement(PlacementA());
    if (aCarriesARepresentation) a.Representation({{"model", "xy"}});
    a.Child("C").Placement(PlacementC()).Representation({{"ZOTPart", "abc"}});
    // Read before Create, since numbers go on from earlier tests. Post-order then gives C base_ +
    // 1, A base_ + 2 and R base_ + 3.
    base_ = I::ProdCount();
    tree_ = Create(assembly_.RootProduct());
    ASSERT_NE(tree_, nullptr);
    r_ = tree_.get();
    ASSERT_EQ(I::ChildCount(r_), 1);
    a_ = I::Child(r_, 1);
    ASSERT_EQ(I::ChildCount(a_), 1);
    c_ = I::Child(a_, 1);
  }

  // Members are destroyed in reverse order, so the tree goes before the assembly whose products
  // its nodes refer to.
  Assembly assembly_;
  int base_ = 0;
  Tree tree_;
  // These three point into the tree and own nothing; they are valid as long as tree_ holds it.
  ProdNavV4* r_ = nullptr;
  ProdNavV4* a_ = nullptr;
  ProdNavV4* c_ = nullptr;
};

// Follows one record upwards. C's own record has 112 bytes, and each lift adds the four bytes of
// the lifting node's number: 116 in A's list, 120 in R's.
TEST_F(WorkedExampleTest, RootRecordIsLiftedTwiceByteByByte) {
  Build(false);
  ASSERT_EQ(I::Number(c_), base_ + 1);
  ASSERT_EQ(I::Number(r_), base_ + 3);

  const std::vector<_SEQUENCE_octet*> cList = Records(I::ListOfIds(c_));
  ASSERT_EQ(cList.size(), 1u);
  EXPECT_EQ(cList[0]->length(), 112u);
  EXPECT_EQ((*cList[0])[0], 0);
  EXPECT_EQ(RecordNumbers(*cList[0]), (std::vector<int>{base_ + 1}));

  const std::vector<_SEQUENCE_octet*> aList = Records(I::ListOfIds(a_));
  ASSERT_EQ(aList.size(), 1u);
  EXPECT_EQ(aList[0]->length(), 116u);
  EXPECT_EQ((*aList[0])[0], 1);
  // C's own record has flag 0, so the first lift stores PC as it is, without a multiplication. The
  // second lift finds flag 1 and multiplies by PA from the left.
  EXPECT_EQ(RecordPlacement(*aList[0]), Coefs(PlacementC()));
  EXPECT_EQ(RecordNumbers(*aList[0]), (std::vector<int>{base_ + 1, base_ + 2}));

  const std::vector<_SEQUENCE_octet*> rList = Records(I::ListOfIds(r_));
  ASSERT_EQ(rList.size(), 1u);
  // Built independently of the code under test: 1 flag byte, 96 placement bytes, 4 for the tag, 4
  // for the length, 3 for "abc" and 12 for three numbers make 120.
  std::vector<unsigned char> expected = {1};
  AppendPlacement(expected, PlacementA() * PlacementC());
  AppendText(expected, "PART");
  AppendLe32(expected, 3);
  AppendText(expected, "abc");
  // The numbers run from the node that carries the representation up to the root, so the path can
  // be read from the end of the record.
  AppendLe32(expected, static_cast<std::uint32_t>(base_ + 1));
  AppendLe32(expected, static_cast<std::uint32_t>(base_ + 2));
  AppendLe32(expected, static_cast<std::uint32_t>(base_ + 3));
  ASSERT_EQ(expected.size(), 120u);
  EXPECT_EQ(Bytes(*rList[0]), expected);
  EXPECT_EQ(rList[0]->max(), rList[0]->length());

  // PC is applied first, then PA.
  const double x[3] = {0.5, -1.25, 2};
  double viaC[3], viaCA[3];
  PlacementC().Apply(x, viaC);
  PlacementA().Apply(viaC, viaCA);
  const std::vector<double> mapped = MapByRecord(*rList[0], x);
  // Two successive applications round differently from one application of the product, hence a
  // tolerance here where the stored bytes are compared exactly.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(mapped[i], viaCA[i], 1e-12);
}

TEST_F(WorkedExampleTest, OwnRecordComesBeforeTheChildrensInEveryList) {
  Build(true);
  const std::vector<_SEQUENCE_octet*> aList = Records(I::ListOfIds(a_));
  ASSERT_EQ(aList.size(), 2u);
  // 109 bytes plus the two of "xy". The lift into R's list makes it 115.
  EXPECT_EQ(aList[0]->length(), 111u);
  EXPECT_EQ((*aList[0])[0], 0);
  EXPECT_EQ(RecordTag(*aList[0]), "FILE");
  EXPECT_EQ(RecordNumbers(*aList[0]), (std::vector<int>{base_ + 2}));
  EXPECT_EQ(aList[1]->length(), 116u);
  EXPECT_EQ(RecordTag(*aList[1]), "PART");

  // R has no record of its own, so its list is A's list lifted in the same order.
  const std::vector<_SEQUENCE_octet*> rList = Records(I::ListOfIds(r_));
  ASSERT_EQ(rList.size(), 2u);
  const _SEQUENCE_octet& fromA = *rList[0];
  EXPECT_EQ(fromA.length(), 115u);
  EXPECT_EQ(fromA[0], 1);
  // A's own record carries flag 0, so it takes PA unchanged, while the record from C already holds
  // PC and becomes PA*PC.
  EXPECT_EQ(RecordPlacement(fromA), Coefs(PlacementA()));
  EXPECT_EQ(RecordTag(fromA), "FILE");
  EXPECT_EQ(RecordIdentifier(fromA), "xy");
  EXPECT_EQ(RecordNumbers(fromA), (std::vector<int>{base_ + 2, base_ + 3}));
  const _SEQUENCE_octet& fromC = *rList[1];
  EXPECT_EQ(fromC.length(), 120u);
  EXPECT_EQ(fromC[0], 1);
  EXPECT_EQ(RecordPlacement(fromC), Coefs(PlacementA() * PlacementC()));
  EXPECT_EQ(RecordTag(fromC), "PART");
  EXPECT_EQ(RecordIdentifier(fromC), "abc");
  EXPECT_EQ(RecordNumbers(fromC), (std::vector<int>{base_ + 1, base_ + 2, base_ + 3}));
}

TEST(PlacementCompositionTest, ThreeLevelsComposeNearestFirst) {
  // R: A (PA): B (PB): C (PC, representation)
  Assembly assembly;
  assembly.Root("R")
      .Child("A")
      .Placement(PlacementA())
      .Child("B")
      .Placement(PlacementB())
      .Child("C")
      .Placement(PlacementC())
      .Representation({{"VXDB", "k"}});
  Tree tree = Create(assembly.RootProduct());
  ASSERT_NE(tree, nullptr);
  const std::vector<_SEQUENCE_octet*> rList = Records(I::ListOfIds(tree.get()));
  ASSERT_EQ(rList.size(), 1u);
  // 109 bytes with the first number, one for "k", and four for each of the three lifts into B, A
  // and R: 122.
  EXPECT_EQ(rList[0]->length(), 109u + 1 + 4 * 3);

  // The brackets matter. The lift into A's list forms PB*PC first, and the lift into R's list then
  // puts PA in front. Floating-point products are not associative to the last bit, and the
  // coefficients are compared exactly.
  const ZOTMathTransformation expected = PlacementA() * (PlacementB() * PlacementC());
  EXPECT_EQ(RecordPlacement(*rList[0]), Coefs(expected));
  // The fixture is sensitive to the order: the reversed product differs.
  const std::vector<double> reversed = Coefs(PlacementC() * (PlacementB() * PlacementA()));
  // Without this check, placements that happened to commute would let a wrong order of
  // multiplication pass.
  EXPECT_NE(RecordPlacement(*rList[0]), reversed);

  const double x[3] = {1, 2, 3};
  double c[3], bc[3], abc[3];
  PlacementC().Apply(x, c);
  PlacementB().Apply(c, bc);
  PlacementA().Apply(bc, abc);
  const std::vector<double> mapped = MapByRecord(*rList[0], x);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(mapped[i], abc[i], 1e-12);
}

TEST(PlacementCompositionTest, ChildWithoutPlacementInterfaceLiftsByTheIdentity) {
  // R: A (no placement interface): C (PC, representation)
  Assembly assembly;
  assembly.Root("R")
      .Child("A")
      .Without(host::Interface::Movable)
      .Child("C")
      .Placement(PlacementC())
      .Representation({{"ZOTPart", "abc"}});
  Tree tree = Create(assembly.RootProduct());
  ASSERT_NE(tree, nullptr);
  ProdNavV4* a = I::Child(tree.get(), 1);
  EXPECT_EQ(I::GetMatrix(a), nullptr);
  const std::vector<_SEQUENCE_octet*> rList = Records(I::ListOfIds(tree.get()));
  ASSERT_EQ(rList.size(), 1u);
  // Compared as doubles, so a zero that changed its sign would still match. The byte-for-byte
  // behaviour is checked in IdentityLiftGivesTheProductsBytes.
  EXPECT_EQ(RecordPlacement(*rList[0]), Coefs(PlacementC()));
  // The missing placement does not skip the lift: A and R still append their numbers, 112 + 4 + 4.
  EXPECT_EQ(rList[0]->length(), 120u);
}

// A representation record made by hand: flag, placement, "FILE", "xyz", number 9.
RecordPtr HandRecord(unsigned char flag, const ZOTMathTransformation& placement) {
  // Flag and placement are independent arguments, so a record can carry flag 0 together with a
  // placement that is not the identity. That combination shows whether a lift goes by the flag or
  // by the bytes.
  std::vector<unsigned char> bytes = {flag};
  AppendPlacement(bytes, placement);
  AppendText(bytes, "FILE");
  AppendLe32(bytes, 3);
  AppendText(bytes, "xyz");
  AppendLe32(bytes, 9);
  return RecordPtr(new _SEQUENCE_octet(bytes.size(), bytes.data()));
}

TEST(LiftRepIdTest, LiftComposesThePlacementAndAppendsTheNumber) {
  struct Case {
    const char* name;
    unsigned char flag;
    bool withPlacement;
    std::vector<double> placement;  // expected
  };
  const ZOTMathTransformation p = PlacementA();
  const ZOTMathTransformation t = PlacementB();
  const Case cases[] = {
      {"flag 0 takes P unchanged", 0, true, Coefs(p)},
      {"flag 1 takes P*T", 1, true, Coefs(p * t)},
      {"flag 0 without placement: identity", 0, false, Coefs(ZOTMathTransformation())},
      {"flag 1 without placement: T", 1, false, Coefs(t)},
  };
  // Every row stores T in the child. With flag 0 it must be ignored, giving P or the identity;
  // with flag 1 it must be used, giving P*T or T.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const RecordPtr child = HandRecord(row.flag, t);
    // Copied before the lift, so that the last check of the loop can tell whether the child was
    // written to.
    const std::vector<unsigned char> childBytes = Bytes(*child);
    const RecordPtr lifted(LiftRepId(child.get(), row.withPlacement ? &p : nullptr, 10));
    ASSERT_NE(lifted, nullptr);
    ASSERT_EQ(lifted->length(), child->length() + 4);
    EXPECT_EQ(lifted->max(), lifted->length());
    EXPECT_EQ((*lifted)[0], 1);
    EXPECT_EQ(RecordPlacement(*lifted), row.placement);
    const std::vector<unsigned char> liftedBytes = Bytes(*lifted);
    // From offset 97, where the tag begins, to the child's end the bytes must be carried over
    // unchanged. Just the flag, the placement and the four appended bytes may differ.
    EXPECT_EQ(std::vector<unsigned char>(liftedBytes.begin() + 97, liftedBytes.end() - 4),
              std::vector<unsigned char>(childBytes.begin() + 97, childBytes.end()));
    EXPECT_EQ(RecordNumbers(*lifted), (std::vector<int>{9, 10}));
    EXPECT_EQ(Bytes(*child), childBytes);  // the child record is left alone
  }
}

// Under the identity a placed child's placement keeps its bytes only where the
// product does: -0 turns into +0, and infinities and NaNs spread.
TEST(LiftRepIdTest, IdentityLiftGivesTheProductsBytes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double coef[ZOTMathTransformation::kCoefCount];
  };
  const Case cases[] = {
      {"finite", {0.5, 2, -3, 4, 1, 0, -7, 8, 1, 10, -11, 0.25}},
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"minus zero", {1, -0.0, 0, 0, 1, 0, 0, 0, 1, -0.0, 0, 0}},
      {"infinity", {1, 0, 0, inf, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"NaN", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, nan, 0}},
  };
  const ZOTMathTransformation identity;
  for (const Case& row : cases) {
    const ZOTMathTransformation t(row.coef);
    std::vector<unsigned char> expected;
    // The expectation is the computed product and not T itself: infinity times one of the
    // identity's zeros is NaN, so the two can differ.
    AppendPlacement(expected, identity * t);
    // Flag 1 makes the lift read T; with flag 0 it would be ignored and the rows would test
    // nothing.
    const RecordPtr child = HandRecord(1, t);
    // A null placement has to give the same bytes as an explicit identity, so leaving out the
    // multiplication for it would change the minus zero row. The cast gives both list elements one
    // type.
    for (const ZOTMathTransformation* placement :
         {&identity, static_cast<const ZOTMathTransformation*>(nullptr)}) {
      SCOPED_TRACE(std::string(row.name) + (placement ? ", the identity" : ", none"));
      const RecordPtr lifted(LiftRepId(child.get(), placement, 10));
      ASSERT_NE(lifted, nullptr);
      const std::vector<unsigned char> liftedBytes = Bytes(*lifted);
      // Offsets 1 to 96 hold the placement. They are compared as bytes because, as doubles, NaN
      // differs from itself and -0 equals +0.
      EXPECT_EQ(std::vector<unsigned char>(liftedBytes.begin() + 1, liftedBytes.begin() + 97),
                expected);
    }
  }
}

TEST(LiftRepIdTest, RefusesWhatIsNoRecord) {
  const ZOTMathTransformation p;
  EXPECT_EQ(LiftRepId(nullptr, &p, 1), nullptr);
  // One byte less than the fixed part of a record, so the length alone has to lead to the refusal.
  const std::vector<unsigned char> shortBytes(rec::kFixedSize - 1, 0);
  const _SEQUENCE_octet tooShort(shortBytes.size(), shortBytes.data());
  EXPECT_EQ(LiftRepId(&tooShort, &p, 1), nullptr);
}

// Nodes made by hand for products without a representation: P with the child Q.
class ListOfIdsTest : public ::testing::Test {
 protected:
  // Neither product has a representation, so Create would return null for both. The tests
  // therefore construct the nodes directly and link them with SetChildren.
  void SetUp() override {
    assembly_.Root("P").Child("Q").Placement(PlacementB());
    p_ = assembly_.Find({"P"})->product();
    q_ = assembly_.Find({"P", "Q"})->product();
  }

  Assembly assembly_;
  ZOTIProduct_var p_, q_;
};

// A null list is a final result here, not a sign that the computation is still due.
TEST_F(ListOfIdsTest, NodeWithoutRepresentationOrChildrenHasNoList) {
  Tree q(I::Construct(q_));
  I::ComputeAllIds(q.get());
  EXPECT_EQ(I::ListOfIds(q.get()), nullptr);
  EXPECT_EQ(I::GetListOfIds(q.get()), nullptr);
}

TEST_F(ListOfIdsTest, ChildWithoutRecordsLiftsToAnEmptyCollectionAndIsPlacedAllTheSame) {
  Tree p(I::Construct(p_));
  ProdNavV4* q = I::Construct(q_);
  auto* children = new ZOTRawCollPV(0);
  children->Append(q);
  I::SetChildren(p.get(), children);

  // Null stands for "no child given", whereas a child without records gives an empty collection,
  // which the caller owns.
  EXPECT_EQ(I::GetIdsForChild(p.get(), nullptr), nullptr);
  const RecordCollectionPtr lifted(I::GetIdsForChild(p.get(), q));
  ASSERT_NE(lifted, nullptr);
  EXPECT_EQ(lifted->Size(), 0);
  // The lift fetched Q's placement although there was no record to apply it to.
  ASSERT_NE(I::Matrix(q), nullptr);
  EXPECT_EQ(Coefs(*I::Matrix(q)), Coefs(PlacementB()));
}

TEST_F(ListOfIdsTest, ListIsComputedOnceAlsoWhenItComesOutEmpty) {
  Tree p(I::Construct(p_));
  ProdNavV4* q = I::Construct(q_);
  auto* children = new ZOTRawCollPV(0);
  children->Append(q);
  I::SetChildren(p.get(), children);

  I::ComputeAllIds(p.get());
  ZOTRawCollPV* list = I::ListOfIds(p.get());
  // The empty collection also marks the list as computed, which is what lets the second call
  // return early.
  ASSERT_NE(list, nullptr);  // a node with children always ends with a list
  EXPECT_EQ(list->Size(), 0);
  // Reset after the first computation, so the total of zero covers the second call and the getter.
  host::ResetCallCounts();
  I::ComputeAllIds(p.get());
  EXPECT_EQ(I::GetListOfIds(p.get()), list);
  EXPECT_EQ(host::TotalCalls(), 0u);
}

// The records are compared as pointers, so a list rebuilt with equal bytes would fail as well. The
// two records are R's own and the one lifted from A.
TEST(ComputeAllIdsTest, SecondCallChangesNothing) {
  Assembly assembly;
  Instance& r = assembly.Root("R").Representation({{"ZOTPart", "r"}});
  r.Child("A").Representation({{"model", "a"}});
  Tree tree = Create(assembly.RootProduct());
  ASSERT_NE(tree, nullptr);
  ZOTRawCollPV* list = I::ListOfIds(tree.get());
  ASSERT_NE(list, nullptr);
  const std::vector<_SEQUENCE_octet*> records = Records(list);
  ASSERT_EQ(records.size(), 2u);

  host::ResetCallCounts();
  I::ComputeAllIds(tree.get());
  EXPECT_EQ(I::GetListOfIds(tree.get()), list);
  EXPECT_EQ(Records(list), records);
  EXPECT_EQ(host::TotalCalls(), 0u);
}

// A first run on one node finds the positions of the ListDocuments calls; fresh nodes then repeat
// the run with a failure at each position in turn. This works because the same product leads to
// the same sequence of calls up to the fault.
TEST(ComputeAllIdsTest, RepresentationLostOnALaterAskingAddsNoRecord) {
  Assembly assembly;
  assembly.Root("R").Representation({{"ZOTPart", "abc"}});
  ZOTIProduct_var product = assembly.RootProduct();

  // Find where ComputeAllIds asks for the documents.
  std::vector<std::uint64_t> listings;
  {
    Tree node(I::Construct(product));
    host::ResetCallCounts();
    host::ClearTrace();
    host::SetTracing(true);
    I::ComputeAllIds(node.get());
    host::SetTracing(false);
    const std::vector<Call>& trace = host::Trace();
    for (std::size_t i = 0; i < trace.size(); ++i)
      if (trace[i] == Call::ListDocuments) listings.push_back(i + 1);
    ASSERT_EQ(Records(I::ListOfIds(node.get())).size(), 1u);
  }
  // The representation test lists the documents once, and building the record lists them again.
  ASSERT_GE(listings.size(), 2u);

  for (std::size_t j = 0; j < listings.size(); ++j) {
    SCOPED_TRACE(j + 1);
    // A new node each time, since a list that has been computed is not computed again.
    Tree node(I::Construct(product));
    host::ResetCallCounts();
    // Positions count from one, which is why the search above stores i + 1. The reset just before
    // makes the count start where the traced run started.
    host::InjectFaultAt(listings[j], host::FaultKind::Negative);
    I::ComputeAllIds(node.get());
    ZOTRawCollPV* list = I::ListOfIds(node.get());
    if (j == 0) {
      EXPECT_EQ(list, nullptr);  // the first test answered no
    } else {
      // The first test said yes, so the list was created. The failure came when the record was
      // built, and the resulting null must not be appended.
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->Size(), 0);  // no null entry, no untagged record
    }
  }
  // Faults are host state that would otherwise reach into later tests.
  host::ClearFaults();
}

TEST(GetMatrixTest, PlacementIsCachedAndMissingOneIsAskedAgain) {
  Assembly assembly;
  Instance& r = assembly.Root("R").Representation({{"ZOTPart", "r"}});
  r.Child("A").Placement(PlacementA()).Representation({{"ZOTPart", "a"}});
  r.Child("B").Without(host::Interface::Movable).Representation({{"ZOTPart", "b"}});
  Tree tree = Create(assembly.RootProduct());
  ASSERT_NE(tree, nullptr);
  ProdNavV4* a = I::Child(tree.get(), 1);
  ProdNavV4* b = I::Child(tree.get(), 2);

  // Create has already built R's list and thereby placed A, so the reset leaves the calls made by
  // GetMatrix itself to be counted.
  host::ResetCallCounts();
  ZOTMathTransformation* placement = I::GetMatrix(a);
  ASSERT_NE(placement, nullptr);
  EXPECT_EQ(I::GetMatrix(a), placement);
  EXPECT_EQ(Coefs(*placement), Coefs(PlacementA()));
  EXPECT_EQ(host::CallCount(Call::ComputePlacement), 0u);  // cached by the parent's lift

  // B has no placement interface, so there is nothing to store: the answer stays null on
  // repetition and the member stays null too.
  EXPECT_EQ(I::GetMatrix(b), nullptr);
  EXPECT_EQ(I::GetMatrix(b), nullptr);
  EXPECT_EQ(I::Matrix(b), nullptr);
}

}  // namespace
}  // namespace zot::test
