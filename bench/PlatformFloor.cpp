/*
 * Repeats the platform calls of an export on a product tree and throws the answers away, keeping a
 * node count. Walk goes depth first and decides for each product whether it would get a node; on
 * the way it notes the active product and those of its children that have nodes. ActiveWalks uses
 * these notes, so it must run after the whole walk. WalkPlatformFloor sets the order: find the
 * active product, walk the tree, make the root's list if Walk has not, then do the instance walks.
 */
#include "PlatformFloor.h"

#include <memory>
#include <vector>

#include "ZOTDocument.h"
#include "ZOTFrmEditor.h"
#include "ZOTIDocId.h"
#include "ZOTILinkableObject.h"
#include "ZOTIMovable.h"
#include "ZOTIPersistentObject.h"
#include "ZOTIPrdRepresentation.h"
#include "ZOTIProductRep.h"
#include "ZOTISpecAttrAccess.h"
#include "ZOTISpecAttrKey.h"
#include "ZOTISpecObject.h"
#include "ZOTIVisProperties.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTListValZOTUnicodeString.h"
#include "ZOTMathTransformation.h"
#include "ZOTPathElement.h"
#include "ZOTPrdServices.h"
#include "ZOTSequenceOctet.h"
#include "ZOTSpecIterator.h"
#include "ZOTUnicodeString.h"
#include "ZOTVisPropertiesValues.h"

namespace zot::bench {
namespace {

// What one walk knows about the node the export would make for a product.
struct Visit {
  bool node = false;      // the export makes a node
  bool children = false;  // ... with child nodes
};

class Floor {
 public:
  explicit Floor(ZOTIProduct_var active) : active_(std::move(active)) {}

  // Create: the children first, then the representation test of every product,
  // then the node's identifier and, with children, its list.
  Visit Walk(ZOTIProduct_var& product) {
    // Only the first match in walk order counts. A product that occurs again later is walked as an
    // ordinary one, so activeChildren_ is filled from a single visit.
    const bool isActive = !activeSeen_ && active_ != nullptr && product == active_.get();
    if (isActive) activeSeen_ = true;
    Visit visit;
    {
      // The inner scope frees the child list before the product's own representation test; the
      // lists count from 1.
      const std::unique_ptr<ZOTListValZOTBaseUnknown_var> listing(
          product->ListChildProducts("ZOTIProduct"));
      const int size = listing ? listing->Size() : 0;
      for (int i = 1; i <= size; ++i) {
        ZOTIProduct_var child = Shown((*listing)[i]);
        if (!child) continue;
        const Visit sub = Walk(child);
        // A child without a node costs its parent neither a list nor a placement, and does not
        // make the parent a node.
        if (!sub.node) continue;
        visit.children = true;
        // What the parent's list asks of each child node: the child's own list when
        // it has no children (those with children made theirs already), and its
        // placement.
        if (!sub.children) Lists(child);
        Placement(child);
        if (isActive) activeChildren_.push_back(child);
      }
    }
    // Asked even when child nodes have already settled the answer, because the call itself is part
    // of the floor.
    const bool hasRep = HasRep(product);
    // Emptiness climbs: an assembly whose children are all hidden or without a node, and which has
    // no representation, gets no node either. A root with two shown parts that have
    // representations gives nodes_ = 3.
    if (!visit.children && !hasRep) return visit;
    visit.node = true;
    ++nodes_;
    Identifier(product);
    if (visit.children) Lists(product);
    return visit;
  }

  // The active object sequence's calls.
  void ActiveWalks() {
    // activeSeen_ is set only for a non-null active_, so this test also guards the dereference
    // below.
    if (!activeSeen_ || activeChildren_.empty()) return;
    ZOTIProduct_var defining = active_->GetDefiningProduct();
    for (ZOTIProduct_var& child : activeChildren_) {
      ZOTIProduct_var reference;
      std::unique_ptr<ZOTSpecIterator> productWalk;
      if (defining != nullptr) {
        reference = child->ResolveInstance(defining);
        ZOTSpecIterator* raw = nullptr;
        _GetProdListOfAllInstances(reference, raw);
        productWalk.reset(raw);
      }
      ZOTBaseUnknown_var first;
      ZOTISpecObject_var feature;
      if (productWalk) {
        // The first element supplies the feature; the others are fetched only to run the walk to
        // its end, which a negative result marks.
        productWalk->NextElement(first);
        feature = ZOTISpecObject_var(first);
        ZOTBaseUnknown_var element;
        while (productWalk->NextElement(element) >= 0) {
        }
        productWalk.reset();
      }
      void* queried = nullptr;
      const HRESULT rc = feature->QueryInterface(ZOTISpecObject::ClassId(), &queried);
      ZOTISpecObject_var definingFeature;
      definingFeature.Attach(static_cast<ZOTISpecObject*>(queried));
      if (rc < 0 || !definingFeature) continue;
      ZOTSpecIterator* raw = nullptr;
      const HRESULT walkRc = ZOTPrdServices::GetAllInstances(definingFeature.get(), raw);
      // Takes ownership before the result is tested, so an iterator handed out by a failed call is
      // freed too.
      const std::unique_ptr<ZOTSpecIterator> featureWalk(raw);
      if (walkRc < 0 || !featureWalk) continue;
      ZOTBaseUnknown_var element;
      // The first instance is stepped over without a conversion; each later one is converted to a
      // product, and that conversion is the work wanted here.
      featureWalk->NextElement(element);
      while (featureWalk->NextElement(element) >= 0) {
        const ZOTIProduct_var instance(element);
      }
    }
  }

  std::size_t nodes() const { return nodes_; }

  // Returns null for an element that is no product, has no visibility interface, fails to report
  // its properties, or is not shown. Walk then skips it with everything below it.
  static ZOTIProduct_var Shown(const ZOTBaseUnknown_var& element) {
    ZOTIProduct_var child(element);
    if (!child) return child;
    const ZOTIVisProperties_var vis(child);
    if (!vis) return nullptr;
    ZOTVisPropertiesValues values;
    if (vis->GetProperties(values, 7, 0, 0, 0) < 0) return nullptr;
    ZOTShowAttribut show = ZOTNoShowAttr;
    if (values.GetShowAttr(show) < 0 || show != ZOTShowAttr) return nullptr;
    return child;
  }

  // The representation's first document and type name, as the test and the own
  // record ask for them; false when there is none.
  struct Documents {
    std::unique_ptr<ZOTListValZOTBaseUnknown_var> documents;
    std::unique_ptr<ZOTListValZOTUnicodeString> typeNames;
  };
  static bool FetchDocuments(ZOTIProduct_var& product, Documents& out) {
    const ZOTIProductRep_var productRep(product);
    if (!productRep) return false;
    ZOTIPrdRepresentation_var representation;
    productRep->GetRepresentation(representation);
    if (!representation) return false;
    ZOTListValZOTBaseUnknown_var* documents = nullptr;
    ZOTListValZOTUnicodeString* typeNames = nullptr;
    const HRESULT rc = representation->ListDocuments(documents, typeNames);
    // Both lists pass to out before the result is looked at, so they are freed on failure as well.
    // True means that index 1 is valid in both.
    out.documents.reset(documents);
    out.typeNames.reset(typeNames);
    return rc >= 0 && documents && documents->Size() >= 1 && typeNames && typeNames->Size() >= 1;
  }

  // Compares typeName with the names in order, up to the first equal one.
  static bool Known(const ZOTUnicodeString& typeName, const char* const (&order)[4]) {
    for (const char* name : order)
      if (typeName.Compare(ZOTUnicodeString(name))) return true;
    return false;
  }
  // The order decides how many comparisons a name costs: "VXDB" is found at the third here and at
  // the fourth in kRecordOrder, while an unknown name costs four in both.
  static constexpr const char* kTestOrder[4] = {"ZOTPart", "model", "VXDB", "VXDBmodel"};
  static constexpr const char* kRecordOrder[4] = {"ZOTPart", "model", "VXDBmodel", "VXDB"};

  static bool HasRep(ZOTIProduct_var& product) {
    if (product->HasRepresentation(0) == 0) return false;
    Documents d;
    return FetchDocuments(product, d) && Known((*d.typeNames)[1], kTestOrder);
  }

  // The node's own representation record: the test again, then the document's
  // identifier, then the tag.
  static void OwnRecord(ZOTIProduct_var& product) {
    // Lists has just made this same test; the repeat is deliberate. A leaf with a known type
    // fetches its documents four times in all: in Walk, in Lists, here and just below.
    if (!HasRep(product)) return;
    Documents d;
    if (!FetchDocuments(product, d)) return;
    if (const ZOTBaseUnknown_var& document = (*d.documents)[1]) {
      void* out = nullptr;
      const HRESULT rc = document->QueryInterface(IID_ZOTIDocId, &out);
      ZOTIDocId_var docId;
      docId.Attach(static_cast<ZOTIDocId*>(out));
      ZOTUnicodeString identifier("");
      if (rc >= 0 && docId) docId->GetDocIdentifier(identifier);
    }
    Known((*d.typeNames)[1], kRecordOrder);
  }

  // A node's list of records: its own record when it has a representation.
  static void Lists(ZOTIProduct_var& product) {
    if (HasRep(product)) OwnRecord(product);
  }

  // A product that cannot be moved costs only the interface query. The computed placement is
  // dropped.
  static void Placement(ZOTIProduct_var& product) {
    const ZOTIMovable_var movable(product);
    if (!movable) return;
    ZOTIMovable_var relative;
    int mode = 0;
    const ZOTMathTransformation placement = movable->ComputePlacement(relative, &mode, 1);
  }

  // Accepts a null feature and a missing key, so callers need not check what they pass; the value
  // read is discarded.
  static void ReadInteger(const ZOTISpecObject_var& feature, const char* name) {
    if (!feature) return;
    const ZOTISpecAttrAccess_var attributes(feature);
    if (!attributes) return;
    ZOTISpecAttrKey_var key;
    key.Attach(attributes->FindAttributeKey(name));
    if (key) attributes->ReadIntegerAttribute(key.get());
  }

  // The node identifier record's calls: persistent object, its identifier bytes, the
  // two time-stamp attributes and the owning document's storage name.
  static void Identifier(ZOTIProduct_var& product) {
    // Without a linkable or persistent object nothing further is asked, not even the time stamps.
    const ZOTILinkableObject_var linkable(product);
    if (!linkable) return;
    ZOTIPersistentObject_var persistent;
    persistent.Attach(linkable->GetPersistentObject());
    if (!persistent) return;
    const _SEQUENCE_octet bytes = persistent->GetIdentifierBytes(1, 0);
    ReadInteger(ZOTISpecObject_var(product), "_Component");
    ZOTISpecAttrAccess_var attributes(product);
    if (attributes) {
      // The bag may be null; ReadInteger then returns at once and the document name is still asked
      // for.
      const ZOTBaseUnknown_var bag = GetBagRepFeature(attributes, ZOTRepMode_Default, 1, 0, 0);
      ReadInteger(ZOTISpecObject_var(bag), "_Position");
    }
    ZOTDocument* document = linkable->GetOwningDocument();
    if (!document) return;
    const ZOTUnicodeString name = document->StorageName();
    (void)name.CastToCharPtr();
  }

 private:
  ZOTIProduct_var active_;
  bool activeSeen_ = false;
  std::vector<ZOTIProduct_var> activeChildren_;
  std::size_t nodes_ = 0;
};

// Gives the leaf of the editor's active path, or null when there is no editor, path or leaf. The
// path must be set to its leaf before the first step, which then yields that leaf.
ZOTIProduct_var ActiveProduct() {
  ZOTFrmEditor* editor = ZOTFrmEditor::GetCurrentEditor();
  if (!editor) return nullptr;
  ZOTPathElement* path = editor->GetActivePath();
  if (!path) return nullptr;
  path->InitToLeafElement();
  ZOTBaseUnknown* leaf = path->NextFatherElement();
  if (!leaf) return nullptr;
  return ZOTIProduct_var(leaf);
}

}  // namespace

std::size_t WalkPlatformFloor(ZOTIProduct_var& product) {
  if (product == nullptr) return 0;
  ZOTIProduct_var active = ActiveProduct();
  // With nothing active the root stands in and matches on the first step of the walk. An active
  // product outside this tree never matches, and ActiveWalks then does nothing.
  if (active == nullptr) active = product;
  Floor floor(active);
  const Visit root = floor.Walk(product);
  // Any child node makes its parent a node, so a root without one means that none was counted.
  if (!root.node) return 0;
  // A root without child nodes has no parent to ask for its list, so it is done here.
  if (!root.children) Floor::Lists(product);
  floor.ActiveWalks();
  return floor.nodes();
}

}  // namespace zot::bench
