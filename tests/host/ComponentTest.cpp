// What one instance component answers: its interfaces and their switching, the child
// listing, attributes and the representation bag, persistence, display and placement,
// and the odd answers of its representation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "ZOTDocument.h"
#include "ZOTIDocId.h"
#include "ZOTILinkableObject.h"
#include "ZOTIMovable.h"
#include "ZOTIPersistentObject.h"
#include "ZOTIPrdRepresentation.h"
#include "ZOTIProduct.h"
#include "ZOTIProductRep.h"
#include "ZOTISpecAttrAccess.h"
#include "ZOTISpecAttrKey.h"
#include "ZOTISpecObject.h"
#include "ZOTIVisProperties.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTListValZOTUnicodeString.h"
#include "ZOTPlatformError.h"
#include "ZOTPrdServices.h"
#include "ZOTUnicodeString.h"
#include "ZOTVisPropertiesValues.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::host {
namespace {

// Which typed casts of the component succeed, as a set of Interface bits.
std::uint32_t Offered(ZOTBaseUnknown* c) {
  std::uint32_t bits = 0;
  auto note = [&bits](bool ok, Interface i) {
    if (ok) bits |= static_cast<std::uint32_t>(i);
  };
  // Building a typed _var from the component asks it for that interface, and the _var stays null
  // when the interface is not offered. The temporaries drop their references at the end of each
  // statement.
  note(ZOTIProduct_var(c) != nullptr, Interface::Product);
  note(ZOTIProductRep_var(c) != nullptr, Interface::ProductRep);
  note(ZOTIMovable_var(c) != nullptr, Interface::Movable);
  note(ZOTILinkableObject_var(c) != nullptr, Interface::LinkableObject);
  note(ZOTIVisProperties_var(c) != nullptr, Interface::VisProperties);
  note(ZOTISpecObject_var(c) != nullptr, Interface::SpecObject);
  note(ZOTISpecAttrAccess_var(c) != nullptr, Interface::SpecAttrAccess);
  return bits;
}

// The seven interfaces noted by Offered take one bit each, bits 0 to 6. Adding an interface there
// means widening this mask too.
constexpr std::uint32_t kAll = 0x7f;

TEST(ComponentTest, EachInterfaceSwitchesOffAloneAndIdentityStaysStable) {
  const Interface all[] = {Interface::Product,       Interface::ProductRep,
                           Interface::Movable,       Interface::LinkableObject,
                           Interface::VisProperties, Interface::SpecObject,
                           Interface::SpecAttrAccess};
  for (Interface off : all) {
    SCOPED_TRACE(static_cast<int>(off));
    // A new assembly for each round keeps the switches from adding up, so exactly one bit may be
    // missing. Switching off a flag of value 0x04, for example, must leave 0x7b.
    Assembly assembly;
    Instance& child = assembly.Root("R").Child("A").Without(off);
    EXPECT_EQ(Offered(child.component()), kAll & ~static_cast<std::uint32_t>(off));
  }

  Assembly assembly;
  Instance& a = assembly.Root("R").Child("A");
  EXPECT_EQ(Offered(a.component()), kAll);
  // Every interface leads back to the same product and the same base pointer.
  ZOTIMovable_var movable(a.component());
  // The product is reached in two hops, movable to attribute access to product, so the interfaces
  // have to lead to each other and not only from the component.
  ZOTISpecAttrAccess_var access(movable);
  EXPECT_EQ(ZOTIProduct_var(access), a.product());
  void* identity = nullptr;
  ASSERT_GE(
      ZOTIVisProperties_var(a.component())->QueryInterface(ZOTBaseUnknown::ClassId(), &identity),
      0);
  EXPECT_EQ(identity, a.component());
  // QueryInterface added a reference to the raw pointer it returned. No _var owns that pointer, so
  // the reference is given back by hand.
  static_cast<ZOTBaseUnknown*>(identity)->Release();
  EXPECT_NE(ZOTIProduct_var(a.product()), assembly.root().product());
}

// The root has three direct children, and the listing must show exactly these: the hidden A is
// included, B keeps its slot as a null entry, and the grandchild L does not appear. List positions
// start at 1. Each call returns a separate list that the caller deletes, hence the unique_ptrs.
TEST(ComponentTest, ListingGivesEveryChildInOrderInANewListPerCall) {
  Assembly assembly;
  Instance& r = assembly.Root("R");
  Instance& a = r.Child("A").Hidden();
  r.Child("B").Without(Interface::Product);
  Instance& c = r.Child("C");
  Instance& leaf = c.Child("L");
  Instance& nullListing = c.Child("N").ListingNull();

  ZOTIProduct_var root(r.product());
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> first(root->ListChildProducts("ZOTIProduct"));
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> second(root->ListChildProducts("ZOTIProduct"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first.get(), second.get());
  ASSERT_EQ(first->Size(), 3);
  EXPECT_EQ(ZOTIProduct_var((*first)[1]), a.product());
  EXPECT_EQ((*first)[1], a.component());
  EXPECT_EQ((*first)[2], nullptr);  // B offers no product interface
  EXPECT_EQ(ZOTIProduct_var((*first)[3]), c.product());

  std::unique_ptr<ZOTListValZOTBaseUnknown_var> none(
      ZOTIProduct_var(leaf.product())->ListChildProducts("ZOTIProduct"));
  // A leaf answers with an empty list, while an instance set to ListingNull answers with no list
  // at all. Callers have to cope with both.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Size(), 0);
  EXPECT_EQ(ZOTIProduct_var(nullListing.product())->ListChildProducts("ZOTIProduct"), nullptr);
}

// Reads an integer attribute the way the library does; nullopt when there is no key.
std::optional<int> ReadAttribute(ZOTBaseUnknown* feature, const char* name) {
  ZOTISpecAttrAccess_var access(feature);
  if (access == nullptr) return std::nullopt;
  ZOTISpecAttrKey_var key;
  // Attach takes over the reference that FindAttributeKey returns without adding another. An
  // ordinary assignment would add one and leave the key alive, which the live counts in the next
  // test would show.
  key.Attach(access->FindAttributeKey(name));
  if (key == nullptr) return std::nullopt;
  return access->ReadIntegerAttribute(key.get());
}

TEST(ComponentTest, ComponentIsOnTheInstanceAndPositionOnItsBag) {
  Assembly assembly;
  Instance& both = assembly.Root("R").Component(-1).Position(7);
  Instance& none = both.Child("N");
  // Counted after the assembly is built, so that a difference at the end can come only from keys,
  // bags and interfaces obtained while reading.
  const LiveCounts before = Live();

  EXPECT_EQ(ReadAttribute(both.component(), "_Component"), -1);
  // Each attribute is found in one place only: _Component on the instance and _Position on the
  // bag. Asking the wrong one finds no key, which differs from a key whose value is 0 or, as here,
  // -1.
  EXPECT_EQ(ReadAttribute(both.component(), "_Position"), std::nullopt);
  ZOTISpecAttrAccess_var access(both.component());
  ZOTBaseUnknown_var bag = GetBagRepFeature(access, ZOTRepMode_Default, 1, 0, 0);
  ASSERT_NE(bag, nullptr);
  ASSERT_NE(ZOTISpecObject_var(bag), nullptr);
  EXPECT_EQ(ReadAttribute(bag.get(), "_Position"), 7);
  EXPECT_EQ(ReadAttribute(bag.get(), "_Component"), std::nullopt);

  EXPECT_EQ(ReadAttribute(none.component(), "_Component"), std::nullopt);
  ZOTISpecAttrAccess_var noneAccess(none.component());
  // An instance with no attributes set has no bag either, so the answer is null and not an empty
  // bag.
  EXPECT_EQ(GetBagRepFeature(noneAccess, ZOTRepMode_Default, 1, 0, 0), nullptr);

  // Keys are components of their own: released, nothing is left.
  access = nullptr;
  // These variables still hold references, so they must be cleared before the counts are compared;
  // waiting for the end of the scope would be too late.
  noneAccess = nullptr;
  bag = nullptr;
  EXPECT_EQ(Live(), before);
}

TEST(ComponentTest, ForeignNullKeysAndNullProductRaiseThePlatformsError) {
  Assembly assembly;
  Instance& r = assembly.Root("R").Component(1).Position(2);
  Instance& other = r.Child("O").Component(3);
  ZOTISpecAttrAccess_var access(r.component());
  ZOTISpecAttrAccess_var otherAccess(other.component());
  ZOTISpecAttrKey_var key;
  // The key comes from O, although R has a _Component of its own. A key is therefore tied to the
  // component that gave it out, and the same attribute name is not enough to read through another
  // one.
  key.Attach(otherAccess->FindAttributeKey("_Component"));
  ASSERT_NE(key, nullptr);
  EXPECT_THROW(access->ReadIntegerAttribute(key.get()), ZOTPlatformError);
  EXPECT_THROW(access->ReadIntegerAttribute(nullptr), ZOTPlatformError);
  ZOTISpecAttrAccess_var bagAccess(GetBagRepFeature(access, ZOTRepMode_Default, 1, 0, 0));
  // The bag refuses the foreign key too, just as the instance does.
  EXPECT_THROW(bagAccess->ReadIntegerAttribute(key.get()), ZOTPlatformError);

  ZOTISpecAttrAccess_var null;
  EXPECT_THROW(GetBagRepFeature(null, ZOTRepMode_Default, 1, 0, 0), ZOTPlatformError);
}

std::string IdentifierOf(Instance& i) {
  ZOTILinkableObject_var linkable(i.component());
  ZOTIPersistentObject_var object;
  object.Attach(linkable->GetPersistentObject());
  if (object == nullptr) return "<none>";
  _SEQUENCE_octet bytes = object->GetIdentifierBytes(1, 0);
  // The length is passed explicitly because an identifier may hold zero bytes; the four bytes \0,
  // \x01, i, d would otherwise be cut to nothing.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length());
}

std::string DocumentOf(Instance& i) {
  ZOTDocument* document = ZOTILinkableObject_var(i.component())->GetOwningDocument();
  return document ? document->StorageName().str() : "<none>";
}

// An identifier defaults to the instance's own name, while the document comes from the father: B
// reports a.doc through A, and D has no document because C has none. The missing persistent object
// is not passed down, so D still has the identifier D.
TEST(ComponentTest, PersistentObjectAndOwningDocumentDefaults) {
  Assembly assembly;
  Instance& r = assembly.Root("R");
  Instance& a = r.Child("A").Identifier(std::string("\0\x01id", 4)).Document("a.doc");
  Instance& b = a.Child("B");
  Instance& c = r.Child("C").NoPersistentObject().NoDocument();
  Instance& d = c.Child("D");
  Instance& e = r.Child("E").Document("a.doc");

  struct Case {
    Instance* instance;
    std::string identifier, document;
  } cases[] = {{&r, "R", ""},
               {&a, std::string("\0\x01id", 4), "a.doc"},
               {&b, "B", "a.doc"},
               {&c, "<none>", "<none>"},
               {&d, "D", "<none>"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.instance->name());
    EXPECT_EQ(IdentifierOf(*k.instance), k.identifier);
    EXPECT_EQ(DocumentOf(*k.instance), k.document);
  }
  // One document per storage name.
  EXPECT_EQ(ZOTILinkableObject_var(e.component())->GetOwningDocument(),
            ZOTILinkableObject_var(b.component())->GetOwningDocument());
}

// Each case changes one fresh instance and then reads its visibility in two steps, properties
// first and show attribute second, because either step can fail on its own. Result codes are
// compared by sign only, where negative means failure. In the "raw shown" case the later
// ShowAttr(0) overrides Hidden().
TEST(ComponentTest, VisibilityAnswers) {
  struct Case {
    const char* name;
    std::function<void(Instance&)> set;
    HRESULT propertiesResult;  // sign only
    HRESULT showResult;        // sign only; not read when properties fail
    bool shown;
  } cases[] = {
      {"shown", [](Instance&) {}, S_OK, S_OK, true},
      {"hidden", [](Instance& i) { i.Hidden(); }, S_OK, S_OK, false},
      {"raw attribute", [](Instance& i) { i.ShowAttr(5); }, S_OK, S_OK, false},
      {"raw shown", [](Instance& i) { i.Hidden().ShowAttr(0); }, S_OK, S_OK, true},
      {"properties fail", [](Instance& i) { i.GetPropertiesResult(E_FAIL); }, E_FAIL, 0, true},
      {"show attribute fails", [](Instance& i) { i.GetShowAttrResult(E_FAIL); }, S_OK, E_FAIL,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assembly assembly;
    Instance& i = assembly.Root("R");
    c.set(i);
    ZOTVisPropertiesValues values;
    HRESULT rc = ZOTIVisProperties_var(i.component())->GetProperties(values, 7, 0, 0, 0);
    EXPECT_EQ(rc < 0, c.propertiesResult < 0);
    // After a failed GetProperties the values can't be relied on, so the show attribute is not
    // read.
    if (rc < 0) continue;
    ZOTShowAttribut show = ZOTShowAttr;
    HRESULT showRc = values.GetShowAttr(show);
    EXPECT_EQ(showRc < 0, c.showResult < 0);
    // The attribute is compared only after a successful read. Otherwise the starting value of show
    // would be tested instead of an answer.
    if (showRc >= 0) {
      EXPECT_EQ(show == ZOTShowAttr, c.shown);
    }
  }
}

TEST(ComponentTest, PlacementIsInTheFathersFrame) {
  Assembly assembly;
  Instance& r = assembly.Root("R");
  // The right-hand factor acts first. In the other order the turn would leave the origin where it
  // is, and the result would be (1, 2, 3).
  Instance& moved =
      r.Child("M").Placement(Rotation(0, 0, 2, std::acos(-1.0) / 2) * Translation(1, 2, 3));
  ZOTIMovable_var none;
  int mode = 0;
  double coef[12];
  ZOTIMovable_var(r.component())->ComputePlacement(none, &mode, 1).GetCoef(coef);
  const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // The identity involves no rounding, so the coefficients are compared exactly: nine for the
  // axes, then three zeros for the translation.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(coef[k], identity[k]) << k;

  // Translate by (1,2,3), then turn a quarter about z: (0,0,0) goes to (-2,1,3).
  const double origin[3] = {0, 0, 0};
  double out[3];
  ZOTIMovable_var(moved.component())->ComputePlacement(none, &mode, 1).Apply(origin, out);
  // Half of acos(-1) is only close to a true quarter turn, so the cosine is not exactly 0 and the
  // comparison needs a tolerance.
  EXPECT_NEAR(out[0], -2, 1e-12);
  EXPECT_NEAR(out[1], 1, 1e-12);
  EXPECT_NEAR(out[2], 3, 1e-12);
  // Three coefficients are too few for a placement and must be refused with an exception.
  EXPECT_THROW(FromCoefficients({1, 2, 3}), std::invalid_argument);
}

struct Listed {
  HRESULT rc;
  int documents;  // -1: null list
  int typeNames;  // -1: null list
};

Listed ListDocumentsOf(Instance& i) {
  ZOTIPrdRepresentation_var rep;
  ZOTIProductRep_var(i.component())->GetRepresentation(rep);
  // -2 marks that there was no representation to ask, so it can't be confused with a null list
  // (-1) or an empty one (0).
  if (rep == nullptr) return {E_NOINTERFACE, -2, -2};
  ZOTListValZOTBaseUnknown_var* documents = nullptr;
  ZOTListValZOTUnicodeString* typeNames = nullptr;
  HRESULT rc = rep->ListDocuments(documents, typeNames);
  // Both lists belong to the caller even when the result is negative: the "negative listing" case
  // returns E_FAIL together with two full lists. Taking ownership before looking at rc keeps them
  // from leaking.
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> d(documents);
  std::unique_ptr<ZOTListValZOTUnicodeString> t(typeNames);
  return {rc, d ? d->Size() : -1, t ? t->Size() : -1};
}

// The answer of HasRepresentation and the representation handed out are set separately, so they
// can contradict each other both ways: 0 with two documents listed, or 1 with nothing handed out.
// Type names are cut from the end of the count: 2 - 1 leaves 1, and 2 - 5 stops at 0. The last
// case also shows that an odd answer set before the documents still takes effect.
TEST(ComponentTest, RepresentationAnswersIncludingOddOnes) {
  const std::vector<DocumentSpec> two{{"ZOTPart", "p1"}, {"model", "m1"}};
  struct Case {
    const char* name;
    std::function<void(Instance&)> set;
    int hasRepresentation;
    Listed listed;  // documents -2: no representation handed out
  } cases[] = {
      {"none", [](Instance&) {}, 0, {E_NOINTERFACE, -2, -2}},
      {"two documents", [&](Instance& i) { i.Representation(two); }, 1, {S_OK, 2, 2}},
      {"answer overridden",
       [&](Instance& i) { i.Representation(two).HasRepresentationAnswer(0); },
       0,
       {S_OK, 2, 2}},
      {"missing",
       [&](Instance& i) { i.Representation(two).RepresentationMissing(); },
       1,
       {E_NOINTERFACE, -2, -2}},
      {"negative listing",
       [&](Instance& i) { i.Representation(two).ListDocumentsResult(E_FAIL); },
       1,
       {E_FAIL, 2, 2}},
      {"null documents",
       [&](Instance& i) { i.Representation(two).DocumentListNull(); },
       1,
       {S_OK, -1, 2}},
      {"null type names",
       [&](Instance& i) { i.Representation(two).TypeNameListNull(); },
       1,
       {S_OK, 2, -1}},
      {"type names shorter",
       [&](Instance& i) { i.Representation(two).TypeNamesShorter(1); },
       1,
       {S_OK, 2, 1}},
      {"odd answer before documents",
       [&](Instance& i) { i.TypeNamesShorter(5).Representation(two); },
       1,
       {S_OK, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assembly assembly;
    Instance& i = assembly.Root("R");
    c.set(i);
    // Taken after the case is set up and compared after all queries, so every case, including the
    // failing ones, has to release what it obtained.
    const LiveCounts before = Live();
    EXPECT_EQ(ZOTIProduct_var(i.product())->HasRepresentation(0), c.hasRepresentation);
    Listed got = ListDocumentsOf(i);
    EXPECT_EQ(got.rc < 0, c.listed.rc < 0);
    EXPECT_EQ(got.documents, c.listed.documents);
    EXPECT_EQ(got.typeNames, c.listed.typeNames);
    EXPECT_EQ(Live(), before);
  }
}

TEST(ComponentTest, DocumentsKeepOrderTypeNamesAndIdentifiers) {
  Assembly assembly;
  // Four documents cover the mixtures: a normal one, one without an identifier interface, one
  // without a component, and a second with a type name already used. None may be dropped, merged
  // or moved.
  Instance& i = assembly.Root("R").Representation({{"ZOTPart", "p1"},
                                                   {"model", "m1", /*hasDocId=*/false},
                                                   {"VXDB", "v1", true, /*hasComponent=*/false},
                                                   {"ZOTPart", "p2"}});
  ZOTIPrdRepresentation_var rep;
  ZOTIProductRep_var(i.component())->GetRepresentation(rep);
  ZOTListValZOTBaseUnknown_var* documents = nullptr;
  ZOTListValZOTUnicodeString* typeNames = nullptr;
  ASSERT_GE(rep->ListDocuments(documents, typeNames), 0);
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> d(documents);
  std::unique_ptr<ZOTListValZOTUnicodeString> t(typeNames);
  ASSERT_EQ(d->Size(), 4);
  ASSERT_EQ(t->Size(), 4);
  const char* types[] = {"ZOTPart", "model", "VXDB", "ZOTPart"};
  const char* ids[] = {"p1", "<no id>", "<null>", "p2"};
  // The lists count from 1 and the expected arrays from 0, hence k - 1.
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_STREQ((*t)[k].ConvertToChar(), types[k - 1]);
    std::string id = "<null>";
    // A document without a component is a null entry that still has its type name at the same
    // position, so both lists keep the same length.
    if ((*d)[k] != nullptr) {
      void* out = nullptr;
      if ((*d)[k]->QueryInterface(IID_ZOTIDocId, &out) >= 0) {
        ZOTIDocId_var docId;
        // A successful QueryInterface already added the reference, so docId takes it over with
        // Attach and releases it at the end of the block.
        docId.Attach(static_cast<ZOTIDocId*>(out));
        ZOTUnicodeString text;
        docId->GetDocIdentifier(text);
        id = text.str();
      } else {
        id = "<no id>";
      }
    }
    EXPECT_EQ(id, ids[k - 1]);
  }
}

}  // namespace
}  // namespace zot::host
