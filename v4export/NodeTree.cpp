// The node tree: building it from a product's shown child instances, numbering its
// nodes, their node identifier records, and the tree's destruction and searches.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Arena.h"
#include "ProdNavV4.h"
#include "ProdNavV4Internals.h"
#include "RecordFields.h"
#include "ZOTDocument.h"
#include "ZOTILinkableObject.h"
#include "ZOTIPersistentObject.h"
#include "ZOTISpecAttrAccess.h"
#include "ZOTISpecAttrKey.h"
#include "ZOTISpecObject.h"
#include "ZOTIVisProperties.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTMathTransformation.h"
#include "ZOTPrdServices.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "ZOTUnicodeString.h"
#include "ZOTVisPropertiesValues.h"
#include "format/ExportFormat.h"

namespace {

namespace nrec = zot::format::node_record;

// The interface name under which the children are listed.
constexpr char kProductInterfaceName[] = "ZOTIProduct";
constexpr int kVisibilityProperty = 7;
constexpr int kIdentifierFormat = 1;
constexpr int kIdentifierScope = 0;
constexpr char kComponentAttribute[] = "_Component";
constexpr char kPositionAttribute[] = "_Position";

// The product interface of a listing element when the child is shown, else null.
// The values record lives only for the test.
ZOTIProduct_var ShownChild(const ZOTBaseUnknown_var& element) {
  ZOTIProduct_var child(element);
  if (!child) return child;
  const ZOTIVisProperties_var visProperties(child);
  if (!visProperties) return nullptr;
  ZOTVisPropertiesValues values;
  if (visProperties->GetProperties(values, kVisibilityProperty, 0, 0, 0) < 0) return nullptr;
  ZOTShowAttribut show = ZOTNoShowAttr;
  if (values.GetShowAttr(show) < 0) return nullptr;
  if (show != ZOTShowAttr) return nullptr;
  return child;
}

// The named integer attribute of a feature, or 0 when the feature has no attribute
// access or no such attribute.
std::uint32_t ReadFeatureInteger(const ZOTISpecObject_var& feature, const char* name) {
  if (!feature) return 0;
  const ZOTISpecAttrAccess_var attributes(feature);
  if (!attributes) return 0;
  ZOTISpecAttrKey_var key;
  key.Attach(attributes->FindAttributeKey(name));
  if (!key) return 0;
  return static_cast<std::uint32_t>(attributes->ReadIntegerAttribute(key.get()));
}

}  // namespace

ProdNavV4::ProdNavV4(ZOTIProduct_var& product)
    : _Number(0),
      _Product(product),
      _Father(nullptr),
      _Children(nullptr),
      _Id(nullptr),
      _Matrix(nullptr),
      _ListOfIds(nullptr) {
  // The record does not depend on the number, so it is built first: an error raised
  // while building it leaves both the count and _ProdIds as they were, and node k
  // stays paired with position k.
  std::unique_ptr<_SEQUENCE_octet> record(GetId());
  if (!_ProdIds) _ProdIds = new ZOTRawCollPV(0);
  _ProdIds->Append(record.get());
  record.release();
  _Number = ++_ProdCount;
}

ProdNavV4::~ProdNavV4() {
  ProdNavV4Internals::DeleteNodes(_Children);
  _Children = nullptr;
  _Father = nullptr;
  _Id = nullptr;  // owned by _ProdIds
  zot::DeleteRecords(_ListOfIds);
  _ListOfIds = nullptr;
  // A node of a tree has given its placement back to the arena already.
  delete _Matrix;
  _Matrix = nullptr;
  _Product = nullptr;
}

namespace {

using zot::platform::Arena;

// A node on the heap, with its placement, records and collections: CreateChildren's.
class HeapNode final : public ProdNavV4Internals {
 public:
  explicit HeapNode(ZOTIProduct_var& product) : ProdNavV4Internals(product) {}
};

// A node of a tree that Create built: its placement, records and collections live in
// the tree's arena.
class TreeMember : public ProdNavV4Internals {
 protected:
  explicit TreeMember(ZOTIProduct_var& product) : ProdNavV4Internals(product) {}
  // The placement is the one member the node's base cannot tell the home of.
  ~TreeMember() override {
    zot::platform::DeleteInArena(_Matrix);
    _Matrix = nullptr;
  }

 private:
  bool InArena() const override { return true; }
};

// A node below the root of a tree: it lives in the tree's arena itself.
class TreeNode final : public TreeMember {
 public:
  explicit TreeNode(ZOTIProduct_var& product) : TreeMember(product) {}

  static void* operator new(std::size_t size, Arena& arena) { return arena.Allocate(size); }
  // For a constructor that raises.
  static void operator delete(void* block, Arena&) noexcept { Arena::Deallocate(block); }
  static void operator delete(void* block) noexcept { Arena::Deallocate(block); }
};

// The root of a tree: it lives on the heap behind a header that holds the arena it
// owns, which is deleted with the root, once the whole tree is destroyed.
class TreeRoot final : public TreeMember {
 public:
  explicit TreeRoot(ZOTIProduct_var& product) : TreeMember(product) {}

  // The arena is owned by the root only once the constructor has returned.
  static void* operator new(std::size_t size, Arena* arena) {
    void* block = ::operator new(sizeof(Header) + size);
    return ::new (block) Header{arena} + 1;
  }
  // For a constructor that raises: the arena stays with the caller.
  static void operator delete(void* node, Arena*) noexcept { ::operator delete(HeaderOf(node)); }
  static void operator delete(void* node) noexcept {
    Header* header = HeaderOf(node);
    Arena* const arena = header->arena;
    ::operator delete(header);
    delete arena;
  }

 private:
  // Sized so that the node behind it is aligned as operator new aligns.
  struct alignas(std::max_align_t) Header {
    Arena* arena;
  };

  static Header* HeaderOf(const void* node) {
    return static_cast<Header*>(const_cast<void*>(node)) - 1;
  }

  Arena* OwnedArena() const override { return HeaderOf(this)->arena; }
};

}  // namespace

bool ProdNavV4Internals::GetsNode(ZOTIProduct_var& product,
                                  const zot::NodeCollectionPtr& children) {
  // Asked for every product, with children or not, before its node exists: an error
  // the test raises then leaves no number used and nothing appended to _ProdIds.
  const bool hasRep = zot::ProductHasARep(product);
  if (!children && !hasRep) return false;
  // Node numbers are 32-bit signed; once they are used up no node can be made, and
  // the subtree built so far is freed rather than numbered past the end.
  return ProdNavV4::_ProdCount != std::numeric_limits<int>::max();
}

void ProdNavV4Internals::Complete(ProdNavV4Internals& node, zot::NodeCollectionPtr children,
                                  zot::platform::Arena* arena, zot::TransientLists* lists,
                                  std::size_t depth) {
  if (!children) return;
  node.SetChildren(children.release());
  ComputeIds(node, arena, lists, depth);
}

zot::NodePtr ProdNavV4Internals::FinishNode(ZOTIProduct_var& product,
                                            zot::NodeCollectionPtr children,
                                            zot::platform::Arena* arena, zot::TransientLists* lists,
                                            std::size_t depth) {
  if (!GetsNode(product, children)) return nullptr;
  ProdNavV4Internals* const made =
      arena ? static_cast<ProdNavV4Internals*>(new (*arena) TreeNode(product))
            : new HeapNode(product);
  zot::NodePtr node(made);
  Complete(*made, std::move(children), arena, lists, depth);
  return node;
}

zot::NodePtr ProdNavV4Internals::FinishRoot(ZOTIProduct_var& product,
                                            zot::NodeCollectionPtr children,
                                            std::unique_ptr<zot::platform::Arena>& arena,
                                            zot::TransientLists* lists) {
  if (!GetsNode(product, children)) return nullptr;
  TreeRoot* const made = new (arena.get()) TreeRoot(product);
  zot::platform::Arena* const owned = arena.release();
  zot::NodePtr root(made);
  Complete(*made, std::move(children), owned, lists, 0);
  return root;
}

// The tree's nodes (but its root), placements, records and collections live in one
// arena, which the root owns: they are made without reaching the allocator for each,
// and freed at once when the root is deleted.
zot::NodePtr ProdNavV4Internals::BuildTree(ZOTIProduct_var& product, zot::TransientLists* lists) {
  if (!product) return nullptr;
  // Declared before the children, so that it outlives them on every path.
  auto arena = std::make_unique<zot::platform::Arena>();
  const std::size_t before = lists ? lists->nodes.Size() : 0;
  zot::NodeCollectionPtr children(BuildChildren(product, arena.get(), lists));
  zot::NodePtr root = FinishRoot(product, std::move(children), arena, lists);
  if (root && lists) lists->nodes.Add(root.get(), ProductOf(*root).get(), before);
  return root;
}

ProdNavV4* ProdNavV4::Create(ZOTIProduct_var& product) {
  return ProdNavV4Internals::BuildTree(product, nullptr).release();
}

namespace {

// A product whose listing is being walked, with the nodes made so far for its
// children.
struct BuildLevel {
  BuildLevel(ZOTIProduct_var p, std::unique_ptr<ZOTListValZOTBaseUnknown_var> l)
      : product(std::move(p)), listing(std::move(l)) {}

  ZOTIProduct_var product;
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> listing;  // null: nothing to walk
  int next = 1;                                           // next listing position
  zot::NodeCollectionPtr nodes;                           // null until a child yields a node
  std::size_t before = 0;  // nodes recorded before the product's subtree
};

// The product's child listing; null when the platform gives none.
std::unique_ptr<ZOTListValZOTBaseUnknown_var> ListChildren(const ZOTIProduct_var& product) {
  return std::unique_ptr<ZOTListValZOTBaseUnknown_var>(
      product->ListChildProducts(kProductInterfaceName));
}

}  // namespace

// The nodes handed out live on the heap, each deleted on its own.
ZOTRawCollPV* ProdNavV4::CreateChildren(ZOTIProduct_var& product) {
  return ProdNavV4Internals::BuildChildren(product, nullptr, nullptr);
}

// Builds the subtrees depth-first with an explicit stack instead of recursion, so that
// the depth of an assembly does not bound the thread's stack. The platform is asked in
// the same order as Create and CreateChildren calling each other: a child's whole
// subtree is built, and its node made, before the next listing element is looked at.
ZOTRawCollPV* ProdNavV4Internals::BuildChildren(ZOTIProduct_var& product,
                                                zot::platform::Arena* arena,
                                                zot::TransientLists* lists) {
  if (!product) return nullptr;
  std::vector<BuildLevel> levels;
  levels.emplace_back(product, ListChildren(product));
  if (!levels.back().listing) return nullptr;
  levels.back().before = lists ? lists->nodes.Size() : 0;
  for (;;) {
    BuildLevel& level = levels.back();
    if (level.listing && level.next <= level.listing->Size()) {
      ZOTIProduct_var child = ShownChild((*level.listing)[level.next++]);
      if (!child) continue;
      std::unique_ptr<ZOTListValZOTBaseUnknown_var> listing = ListChildren(child);
      levels.emplace_back(std::move(child), std::move(listing));
      levels.back().before = lists ? lists->nodes.Size() : 0;
      continue;
    }
    level.listing.reset();
    if (levels.size() == 1) return level.nodes.release();

    // The child's children are complete: make its node and hand it to the parent.
    BuildLevel done = std::move(level);
    levels.pop_back();
    // levels[0] is product, at depth 0: done is at the depth the stack now has.
    const std::size_t depth = levels.size();
    zot::NodePtr node = FinishNode(done.product, std::move(done.nodes), arena, lists, depth);
    if (!node) {
      // The subtree, if any, is freed with its records.
      if (lists) lists->nodes.Truncate(done.before);
      continue;
    }
    BuildLevel& parent = levels.back();
    if (!parent.nodes) parent.nodes.reset(NewCollection(arena));
    parent.nodes->Append(node.get());
    ProdNavV4* const made = node.release();
    // In pre-order, a node comes after the nodes before its subtree and its ancestors.
    if (lists) lists->nodes.Add(made, ProductOf(*made).get(), done.before + depth);
  }
}

void ProdNavV4::SetChildren(ZOTRawCollPV* children) {
  if (!children) return;
  if (children != _Children) {
    ProdNavV4Internals::DeleteNodes(_Children);
    _Children = children;
  }
  const int count = _Children->Size();
  for (int i = 1; i <= count; ++i) {
    if (auto* child = static_cast<ProdNavV4*>((*_Children)[i])) child->_Father = this;
  }
}

void ProdNavV4::SetFather(ProdNavV4* father) { _Father = father; }

ZOTRawCollPV* ProdNavV4::GetChildren() { return _Children; }

ZOTIProduct_var& ProdNavV4::GetProduct() { return _Product; }

ProdNavV4* ProdNavV4::FindInProductNav(ZOTIProduct_var& product) {
  if (_Product == product.get()) return this;
  if (!_Children) return nullptr;
  const int count = _Children->Size();
  for (int i = 1; i <= count; ++i) {
    auto* child = static_cast<ProdNavV4*>((*_Children)[i]);
    if (!child) continue;
    if (ProdNavV4* found = child->FindInProductNav(product)) return found;
  }
  return nullptr;
}

void ProdNavV4::Dump(ZOTUnicodeString& text) {
  text.Append(">>");
  if (!_Children) return;
  const int count = _Children->Size();
  for (int i = 1; i <= count; ++i) {
    if (auto* child = static_cast<ProdNavV4*>((*_Children)[i])) child->Dump(text);
  }
}

_SEQUENCE_octet* ProdNavV4::GetId() {
  if (_Id) return _Id;
  const ZOTILinkableObject_var linkable(_Product);
  if (!linkable) return nullptr;
  ZOTIPersistentObject_var persistent;
  persistent.Attach(linkable->GetPersistentObject());
  if (!persistent) return nullptr;
  const _SEQUENCE_octet identifier =
      persistent->GetIdentifierBytes(kIdentifierFormat, kIdentifierScope);
  const std::uint32_t timeStamp = GetTimeStamp();
  ZOTDocument* document = linkable->GetOwningDocument();
  if (!document) return nullptr;
  const ZOTUnicodeString storageName = document->StorageName();
  const char* name = storageName.CastToCharPtr();

  const std::size_t idLength = identifier.length();
  const std::size_t nameLength = name ? std::strlen(name) : 0;
  // Both lengths are signed 32-bit fields.
  constexpr std::size_t kFieldMax = std::numeric_limits<std::int32_t>::max();
  if (idLength > kFieldMax - nrec::kFixedSize ||
      nameLength > kFieldMax - nrec::kFixedSize - idLength)
    return nullptr;

  const std::size_t size = nrec::kFixedSize + idLength + nameLength;
  std::unique_ptr<_SEQUENCE_octet> record(new _SEQUENCE_octet(size));
  record->length(size);
  _SEQUENCE_octet& r = *record;
  const std::size_t tail = nrec::kIdBytesOffset + idLength;
  zot::PutInt32At(r, nrec::kIdLengthOffset, static_cast<std::int32_t>(idLength));
  zot::PutBytesAt(r, nrec::kIdBytesOffset, identifier.data(), idLength);
  zot::PutInt32At(r, tail + nrec::kTimeStampLengthRel,
                  static_cast<std::int32_t>(nrec::kTimeStampLength));
  zot::PutFixed32At(r, tail + nrec::kTimeStampRel, timeStamp);
  zot::PutInt32At(r, tail + nrec::kStorageLengthRel, static_cast<std::int32_t>(nameLength));
  zot::PutBytesAt(r, tail + nrec::kStorageBytesRel, name, nameLength);
  _Id = record.release();
  return _Id;
}

unsigned int ProdNavV4::GetTimeStamp() {
  const std::uint32_t component =
      ReadFeatureInteger(ZOTISpecObject_var(_Product), kComponentAttribute);
  std::uint32_t position = 0;
  ZOTISpecAttrAccess_var attributes(_Product);
  if (attributes) {
    const ZOTBaseUnknown_var bag = GetBagRepFeature(attributes, ZOTRepMode_Default, 1, 0, 0);
    position = ReadFeatureInteger(ZOTISpecObject_var(bag), kPositionAttribute);
  }
  // Unsigned, so the sum wraps.
  return component + position;
}
