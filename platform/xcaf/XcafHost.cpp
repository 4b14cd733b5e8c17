// The XCAF host's components: an occurrence, a shape's reference product, a part's
// representation and its document, the owning documents, persistent objects and the
// instance walks, answered from DocumentShapes.
#include "XcafHost.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "BlockRecycler.h"
#include "HostObjects.h"
#include "ProductHost.h"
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
#include "ZOTPlatformError.h"
#include "ZOTSpecIterator.h"
#include "ZOTUnicodeString.h"
#include "ZOTVisPropertiesValues.h"
#include "host/Instrumentation.h"

namespace zot::xcaf {
namespace {

using host::Call;
using host::Enter;

// The shape index that stands for the root, whose reference is its own.
constexpr std::uint32_t kRootShape = std::numeric_limits<std::uint32_t>::max();

using platform::Answer;
using platform::ExactCast;

class Occurrence;

// The platform's interfaces this host's components answer, known by identifier.
enum class Interface : std::uint8_t {
  Base,
  Product,
  ProductRep,
  Movable,
  Linkable,
  VisProperties,
  SpecObject,
  SpecAttrAccess,
  PrdRepresentation,
  DocId,
  PersistentObject,
  Document,
  None
};

// Tells an identifier's interface. The platform's identifiers share their first 15
// bytes, so one comparison of two words and a table by the last byte settle a query;
// identifiers that did not would be compared one by one.
class InterfaceTable {
 public:
  InterfaceTable() {
    // Copies, read once: the identifiers' accessors live behind the library's boundary.
    const GUID ids[kCount] = {
        ZOTBaseUnknown::ClassId(),        ZOTIProduct::ClassId(),
        ZOTIProductRep::ClassId(),        ZOTIMovable::ClassId(),
        ZOTILinkableObject::ClassId(),    ZOTIVisProperties::ClassId(),
        ZOTISpecObject::ClassId(),        ZOTISpecAttrAccess::ClassId(),
        ZOTIPrdRepresentation::ClassId(), ZOTIDocId::ClassId(),
        ZOTIPersistentObject::ClassId(),  ZOTDocument::ClassId(),
    };
    std::copy(ids, ids + kCount, ids_);
    const unsigned char keep[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    std::memcpy(&highMask_, keep, sizeof highMask_);
    Words(ids[0], low_, high_);
    high_ &= highMask_;
    byLast_.fill(Interface::None);
    for (std::size_t i = 0; i < kCount; ++i) {
      std::uint64_t low = 0, high = 0;
      Words(ids[i], low, high);
      Interface& slot = byLast_[ids[i].Data4[7]];
      if (low != low_ || (high & highMask_) != high_ || slot != Interface::None) oneByOne_ = true;
      slot = static_cast<Interface>(i);
    }
  }
  Interface Of(const GUID& iid) const {
    if (oneByOne_) {
      for (std::size_t i = 0; i < kCount; ++i)
        if (ids_[i] == iid) return static_cast<Interface>(i);
      return Interface::None;
    }
    std::uint64_t low = 0, high = 0;
    Words(iid, low, high);
    if (low != low_ || (high & highMask_) != high_) return Interface::None;
    return byLast_[iid.Data4[7]];
  }

 private:
  static constexpr std::size_t kCount = static_cast<std::size_t>(Interface::None);
  static void Words(const GUID& id, std::uint64_t& low, std::uint64_t& high) {
    std::memcpy(&low, &id, sizeof low);
    std::memcpy(&high, reinterpret_cast<const unsigned char*>(&id) + sizeof low, sizeof high);
  }
  GUID ids_[kCount];
  std::uint64_t low_ = 0, high_ = 0, highMask_ = 0;  // the shared bytes, as two words
  std::array<Interface, 256> byLast_{};
  bool oneByOne_ = false;
};

// Made at load: the identifiers are constants, there to read during any static
// initialisation.
const InterfaceTable kInterfaces;

Interface InterfaceOf(const GUID& iid) { return kInterfaces.Of(iid); }

// A document that owns occurrences: only its storage name is asked for.
class OwnerDocument final : public ZOTDocument {
 public:
  explicit OwnerDocument(std::string storageName) : storageName_(std::move(storageName)) {}
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    const Interface known = InterfaceOf(iid);
    return Answer(known == Interface::Base || known == Interface::Document ? this : nullptr, out);
  }
  ZOTUnicodeString StorageName() override {
    Enter(Call::StorageName);
    return ZOTUnicodeString(storageName_);
  }

 private:
  std::string storageName_;
};

// The one document of a part's representation, with its identifier.
class PartDocument final : public ZOTIDocId {
 public:
  explicit PartDocument(std::string id) : id_(std::move(id)) {}
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    const Interface known = InterfaceOf(iid);
    return Answer(known == Interface::Base || known == Interface::DocId ? this : nullptr, out);
  }
  HRESULT GetDocIdentifier(ZOTUnicodeString& identifier) override {
    if (Enter(Call::GetDocIdentifier)) return E_FAIL;
    identifier = ZOTUnicodeString(id_);
    return S_OK;
  }

 private:
  std::string id_;
};

// A part's representation: one document of the given type, a literal.
class PartRepresentation final : public ZOTIPrdRepresentation {
 public:
  PartRepresentation(const char* type, std::string id)
      : type_(type), document_(new PartDocument(std::move(id))) {}
  ~PartRepresentation() override { document_->Release(); }
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    const Interface known = InterfaceOf(iid);
    return Answer(
        known == Interface::Base || known == Interface::PrdRepresentation ? this : nullptr, out);
  }
  HRESULT ListDocuments(ZOTListValZOTBaseUnknown_var*& documents,
                        ZOTListValZOTUnicodeString*& typeNames) override {
    documents = nullptr;
    typeNames = nullptr;
    if (Enter(Call::ListDocuments)) return E_FAIL;
    auto docs = std::make_unique<ZOTListValZOTBaseUnknown_var>();
    docs->Emplace(document_);
    auto names = std::make_unique<ZOTListValZOTUnicodeString>();
    names->Emplace(type_);
    documents = docs.release();
    typeNames = names.release();
    return S_OK;
  }

 private:
  const char* type_;
  PartDocument* document_;  // one reference held
};

// An occurrence's persistent object, made per request: its identifier bytes, written
// by its maker. Its blocks are recycled, as the caller releases each soon.
class PersistentObject final : public ZOTIPersistentObject {
 public:
  explicit PersistentObject(std::size_t size) : size_(size) {
    if (size_ > kInlineBytes) long_.resize(size_);
  }
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    const Interface known = InterfaceOf(iid);
    return Answer(known == Interface::Base || known == Interface::PersistentObject ? this : nullptr,
                  out);
  }
  _SEQUENCE_octet GetIdentifierBytes(int /*format*/, int /*scope*/) override {
    Enter(Call::GetIdentifierBytes);
    return _SEQUENCE_octet(size_, Data());
  }
  // Its size() bytes, to be written once made.
  char* Bytes() { return size_ <= kInlineBytes ? inline_ : &long_[0]; }
  std::size_t size() const { return size_; }

  static void* operator new(std::size_t size) {
    return platform::BlockRecycler<sizeof(PersistentObject)>::New(size);
  }
  static void operator delete(void* p, std::size_t size) {
    platform::BlockRecycler<sizeof(PersistentObject)>::Delete(p, size);
  }

 private:
  const unsigned char* Data() const {
    return reinterpret_cast<const unsigned char*>(size_ <= kInlineBytes ? inline_ : long_.data());
  }
  static constexpr std::size_t kInlineBytes = 64;
  std::size_t size_;
  char inline_[kInlineBytes];
  std::string long_;  // the bytes, when there are more than kInlineBytes
};

class Reference;

}  // namespace

struct Host::Impl {
  std::unique_ptr<DocumentShapes> shapes;
  HostOptions options;
  // Every occurrence in the order made, the root first, so that the children of one
  // are side by side; each holds one reference on itself, which the host gives back on
  // destruction.
  std::vector<Occurrence*> made;
  // By shape index, the last one the root's; null for a shape no occurrence refers to.
  std::vector<Reference*> references;
  // The occurrences of each reference in pre-order, by the same index: those of
  // reference r are instances[instancesStart[r], instancesStart[r + 1]), indexes of made.
  std::vector<std::uint32_t> instances;
  std::vector<std::uint32_t> instancesStart;
  std::unordered_map<std::string, OwnerDocument*> documents;  // one reference held each
  // The files occurrences live in, by the slot an assembly's occurrence keeps: the
  // document's own first (null), then each split assembly's file met (by the address of
  // its name, ShapeInfo::externalFile), with the document of its occurrences.
  std::vector<const std::string*> contexts{nullptr};
  std::vector<OwnerDocument*> contextDocuments;
  std::unordered_map<const std::string*, std::uint32_t> contextSlots;
  // A part's representation by its shape and the file its occurrences live in, shared
  // by those occurrences (a slot of partRepresentations, which holds one reference each).
  std::map<std::pair<std::uint32_t, const std::string*>, std::uint32_t> representations;
  std::vector<PartRepresentation*> partRepresentations;
  // Of DocumentShapes, by shape index, for the occurrences' answers: each shape's entry,
  // and the components of each assembly an occurrence has (null for the others).
  std::vector<const std::string*> entries;
  std::vector<const std::vector<ShapeComponent>*> componentsOf;
  // The entries of the components of each assembly with several occurrences, whose
  // identifiers ask them more than once (empty for the others).
  std::vector<std::vector<std::string>> componentEntries;
  std::unique_ptr<ZOTFrmEditor> editor;

  ~Impl();
  std::size_t ReferenceIndex(std::uint32_t shape) const {
    return shape == kRootShape ? references.size() - 1 : shape;
  }
  OwnerDocument* DocumentNamed(const std::string& name);
  std::uint32_t ContextSlot(const std::string* context);
  std::uint32_t RepresentationSlot(std::uint32_t shape, const std::string* context);
  void Expand();
};

namespace {

// The interface of an occurrence by the name ListChildProducts and the named query
// take.
Interface FacetNamed(const char* name) {
  struct Named {
    const char* name;
    Interface facet;
  };
  static const Named kNames[] = {
      {"ZOTBaseUnknown", Interface::Base},
      {"ZOTIProduct", Interface::Product},
      {"ZOTIProductRep", Interface::ProductRep},
      {"ZOTIMovable", Interface::Movable},
      {"ZOTILinkableObject", Interface::Linkable},
      {"ZOTIVisProperties", Interface::VisProperties},
      {"ZOTISpecObject", Interface::SpecObject},
      {"ZOTISpecAttrAccess", Interface::SpecAttrAccess},
  };
  if (!name) return Interface::Base;
  for (const Named& n : kNames)
    if (std::strcmp(name, n.name) == 0) return n.facet;
  return Interface::None;
}

// A shape's reference product; it is also the defining feature its walks start with.
class Reference final : public ZOTIProduct, public ZOTISpecObject {
 public:
  Reference(Host::Impl* host, std::uint32_t shape) : host_(host), shape_(shape) {}
  std::uint32_t AddRef() override { return ZOTIProduct::AddRef(); }
  std::uint32_t Release() override { return ZOTIProduct::Release(); }
  using ZOTIProduct::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    ZOTBaseUnknown* p = nullptr;
    switch (InterfaceOf(iid)) {
      case Interface::Base:
        p = Identity();
        break;
      case Interface::Product:
        p = static_cast<ZOTIProduct*>(this);
        break;
      case Interface::SpecObject:
        p = static_cast<ZOTISpecObject*>(this);
        break;
      default:
        break;
    }
    return Answer(p, out);
  }
  ZOTListValZOTBaseUnknown_var* ListChildProducts(const char* interfaceName) override;
  int HasRepresentation(int /*mode*/) override {
    Enter(Call::HasRepresentation);
    return 0;
  }
  ZOTIProduct_var GetDefiningProduct() override {
    if (Enter(Call::GetDefiningProduct)) return nullptr;
    return ZOTIProduct_var(Product());
  }
  ZOTIProduct_var ResolveInstance(ZOTIProduct_var& /*product*/) override {
    if (Enter(Call::ResolveInstance)) return nullptr;
    return ZOTIProduct_var(Product());
  }

  ZOTBaseUnknown* Identity() { return static_cast<ZOTIProduct*>(this); }
  ZOTIProduct* Product() { return static_cast<ZOTIProduct*>(this); }
  const Host::Impl* host() const { return host_; }
  // Indexes of Host::Impl::made.
  struct Instances {
    const std::uint32_t* first;
    std::size_t count;
  };
  Instances InstancesOf() const {
    const std::size_t r = host_->ReferenceIndex(shape_);
    const std::uint32_t start = host_->instancesStart[r];
    return {host_->instances.data() + start, host_->instancesStart[r + 1] - start};
  }

 private:
  Host::Impl* host_;
  std::uint32_t shape_;
};

// One occurrence: the root, a top label's, or a component's below its assembly's.
class Occurrence final : public ZOTIProduct,
                         public ZOTIProductRep,
                         public ZOTIMovable,
                         public ZOTILinkableObject,
                         public ZOTIVisProperties,
                         public ZOTISpecObject,
                         public ZOTISpecAttrAccess {
 public:
  // `parent` is its parent's index in Host::Impl::made (kNoParent for the root),
  // `index` its component's in its parent's shape (or its top label's), `context` the
  // file it lives in (null: the document's own).
  static constexpr std::uint32_t kNoParent = 0xffffffffu;
  Occurrence(Host::Impl* host, std::uint32_t parent, std::uint32_t shape, std::uint32_t index,
             const std::string* context)
      : shape_(shape),
        host_(host),
        parent_(parent),
        index_(index),
        part_(shape != kRootShape && !host->shapes->Shape(shape).assembly) {
    slot_ = part_ ? host->RepresentationSlot(shape, context) : host->ContextSlot(context);
  }

  std::uint32_t AddRef() override { return ZOTIProduct::AddRef(); }
  std::uint32_t Release() override { return ZOTIProduct::Release(); }
  using ZOTIProduct::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return Answer(FacetFor(InterfaceOf(iid)), out);
  }
  ZOTBaseUnknown* QueryInterface(const char* interfaceName) const override {
    return const_cast<Occurrence*>(this)->FacetFor(FacetNamed(interfaceName));
  }

  ZOTListValZOTBaseUnknown_var* ListChildProducts(const char* interfaceName) override {
    if (Enter(Call::ListChildProducts)) return nullptr;
    return ListOf(Children(), interfaceName);
  }
  int HasRepresentation(int /*mode*/) override {
    Enter(Call::HasRepresentation);
    return part_ ? 1 : 0;
  }
  ZOTIProduct_var GetDefiningProduct() override {
    if (Enter(Call::GetDefiningProduct)) return nullptr;
    return ZOTIProduct_var(OwnReference()->Product());
  }
  ZOTIProduct_var ResolveInstance(ZOTIProduct_var& /*product*/) override {
    if (Enter(Call::ResolveInstance)) return nullptr;
    return ZOTIProduct_var(OwnReference()->Product());
  }
  void GetRepresentation(ZOTIPrdRepresentation_var& representation) override {
    if (Enter(Call::GetRepresentation)) return;
    if (part_) representation = host_->partRepresentations[slot_];
  }
  ZOTMathTransformation ComputePlacement(ZOTIMovable_var& relative, int* /*mode*/,
                                         unsigned char /*upToDate*/) override {
    Enter(Call::ComputePlacement);
    // Only the placement in the father's frame is answered.
    if (relative != nullptr) ZOTRaiseError("ComputePlacement: only a null relative is supported");
    if (parent_ == kNoParent) return ZOTMathTransformation();
    const Coefficients coef = host_->shapes->Placement(ParentShape(), index_);
    return ZOTMathTransformation(coef.data());
  }
  ZOTIPersistentObject* GetPersistentObject() override {
    if (Enter(Call::GetPersistentObject)) return nullptr;
    auto* made = new PersistentObject(IdentifierLength());
    WriteIdentifier(made->Bytes() + made->size());
    return made;
  }
  ZOTDocument* GetOwningDocument() override {
    if (Enter(Call::GetOwningDocument)) return nullptr;
    // The file of the assembly it is a component of (the root's is the document's own).
    return host_->contextDocuments[parent_ != kNoParent ? Parent()->slot_ : 0];
  }
  HRESULT GetProperties(ZOTVisPropertiesValues& values, int /*propertyKind*/, int /*geometryType*/,
                        int /*inheritance*/, int /*options*/) override {
    if (Enter(Call::GetProperties)) return E_FAIL;
    const bool shown = parent_ == kNoParent || host_->shapes->Shown(ParentShape(), index_);
    values.SetShowAttr(shown ? ZOTShowAttr : ZOTNoShowAttr);
    values.SetShowAttrResult(S_OK);
    return S_OK;
  }
  // An occurrence carries no attribute: no key is ever handed out.
  ZOTISpecAttrKey* FindAttributeKey(const char* /*attributeName*/) override {
    Enter(Call::FindAttributeKey);
    return nullptr;
  }
  int ReadIntegerAttribute(ZOTISpecAttrKey* /*key*/) override {
    Enter(Call::ReadIntegerAttribute);
    ZOTRaiseError("ReadIntegerAttribute: null or foreign key");
  }

  ZOTBaseUnknown* Identity() { return static_cast<ZOTIProduct*>(this); }
  ZOTIProduct* Product() { return static_cast<ZOTIProduct*>(this); }
  std::uint32_t shape() const { return shape_; }
  // The file its components live in: that of a split assembly it or an occurrence above
  // tops; null: the document's own (and for a part, which has none).
  const std::string* Context() const { return part_ ? nullptr : host_->contexts[slot_]; }
  // Its children, side by side in the host's occurrences.
  struct Range {
    Occurrence* const* first;
    std::size_t count;
    Occurrence* const* begin() const { return first; }
    Occurrence* const* end() const { return first + count; }
  };
  // REQUIRES: Expand has made them.
  Range Children() const {
    if (part_) return {nullptr, 0};
    const std::size_t count =
        shape_ == kRootShape ? host_->shapes->Top().size() : host_->componentsOf[shape_]->size();
    return {host_->made.data() + firstChild_, count};
  }
  void SetFirstChild(std::size_t first) { firstChild_ = static_cast<std::uint32_t>(first); }
  // The label entry this occurrence stands for (empty for the root): a top label's is
  // its shape's; a component's its assembly's, ':' and its tag.
  std::string Entry() const {
    std::string entry(EntryLength(), ':');
    WriteEntry(&entry[0] + entry.size());
    return entry;
  }
  // Its identifier: the file name for the root, a top label's entry, else the path of
  // entries from the top label down, separated by '/'.
  std::size_t IdentifierLength() const {
    if (parent_ == kNoParent) return host_->options.fileName.size();
    std::size_t length = 0;
    for (const Occurrence* o = this; o->parent_ != kNoParent; o = o->Parent())
      length += o->EntryLength() + 1;
    return length - 1;
  }
  // Writes the identifier to end only, from its end backwards.
  void WriteIdentifier(char* end) const {
    if (parent_ == kNoParent) {
      const std::string& name = host_->options.fileName;
      std::memcpy(end - name.size(), name.data(), name.size());
      return;
    }
    for (const Occurrence* o = this; o->parent_ != kNoParent; o = o->Parent()) {
      end = o->WriteEntry(end);
      if (o->Parent()->parent_ != kNoParent) *--end = '/';
    }
  }
  static ZOTListValZOTBaseUnknown_var* ListOf(Range children, const char* interfaceName) {
    const Interface facet = FacetNamed(interfaceName);
    auto list = std::make_unique<ZOTListValZOTBaseUnknown_var>();
    list->Reserve(children.count);
    for (Occurrence* child : children) list->Emplace(child->FacetFor(facet));
    return list.release();
  }

  static void* operator new(std::size_t size) { return ZOTBaseUnknown::operator new(size); }
  static void operator delete(void* p) { ZOTBaseUnknown::operator delete(p); }

 private:
  const Occurrence* Parent() const { return host_->made[parent_]; }
  std::uint32_t ParentShape() const {
    const std::uint32_t shape = Parent()->shape_;
    return shape == kRootShape ? DocumentShapes::kTop : shape;
  }
  // The text of Entry() when the host keeps it: a top label's, or a component's of an
  // assembly with several occurrences; else null, and it is composed, the tag in decimal.
  const std::string* KeptEntry(const Occurrence* parent) const {
    if (parent->parent_ == kNoParent) return host_->entries[shape_];
    const std::vector<std::string>& kept = host_->componentEntries[parent->shape_];
    return kept.empty() ? nullptr : &kept[index_];
  }
  std::size_t EntryLength() const {
    if (parent_ == kNoParent) return 0;
    const Occurrence* parent = Parent();
    if (const std::string* kept = KeptEntry(parent)) return kept->size();
    std::size_t digits = 1;
    for (std::int32_t tag = Tag(); tag >= 10; tag /= 10) ++digits;
    return host_->entries[parent->shape_]->size() + 1 + digits;
  }
  // Writes Entry() to end only, backwards; returns where it starts.
  char* WriteEntry(char* end) const {
    if (parent_ == kNoParent) return end;
    const Occurrence* parent = Parent();
    const std::string* text = KeptEntry(parent);
    if (text == nullptr) {
      for (std::int32_t tag = Tag();; tag /= 10) {
        *--end = static_cast<char>('0' + tag % 10);
        if (tag < 10) break;
      }
      *--end = ':';
      text = host_->entries[parent->shape_];
    }
    end -= text->size();
    std::memcpy(end, text->data(), text->size());
    return end;
  }
  std::int32_t Tag() const { return (*host_->componentsOf[Parent()->shape_])[index_].tag; }
  Reference* OwnReference() const { return host_->references[host_->ReferenceIndex(shape_)]; }
  ZOTBaseUnknown* FacetFor(Interface facet) {
    switch (facet) {
      case Interface::Base:
        return Identity();
      case Interface::Product:
        return static_cast<ZOTIProduct*>(this);
      case Interface::ProductRep:
        return static_cast<ZOTIProductRep*>(this);
      case Interface::Movable:
        return static_cast<ZOTIMovable*>(this);
      case Interface::Linkable:
        return static_cast<ZOTILinkableObject*>(this);
      case Interface::VisProperties:
        return static_cast<ZOTIVisProperties*>(this);
      case Interface::SpecObject:
        return static_cast<ZOTISpecObject*>(this);
      case Interface::SpecAttrAccess:
        return static_cast<ZOTISpecAttrAccess*>(this);
      default:
        break;
    }
    return nullptr;
  }

  // Kept small, as there is one per instance: 28 bytes beside the interfaces, the first
  // four in the padding that ends the last of them.
  std::uint32_t shape_;
  Host::Impl* host_;
  std::uint32_t parent_;
  std::uint32_t index_ : 31;  // in the parent's shape's components (or the top labels)
  std::uint32_t part_ : 1;
  std::uint32_t firstChild_ = 0;  // in Host::Impl::made
  // A part's slot of Host::Impl::partRepresentations; an assembly's (or the root's) of
  // Host::Impl::contexts, the file its components live in.
  std::uint32_t slot_;
};

ZOTListValZOTBaseUnknown_var* Reference::ListChildProducts(const char* interfaceName) {
  if (Enter(Call::ListChildProducts)) return nullptr;
  // A reference's children are those of its first instance.
  const Instances instances = InstancesOf();
  return Occurrence::ListOf(instances.count == 0 ? Occurrence::Range{nullptr, 0}
                                                 : host_->made[*instances.first]->Children(),
                            interfaceName);
}

// A walk over a reference's defining feature, then its instances in pre-order.
class InstanceWalk final : public ZOTSpecIterator {
 public:
  explicit InstanceWalk(Reference* reference)
      : first_(reference->Identity()),
        instances_(reference->InstancesOf()),
        made_(reference->host()->made) {}
  HRESULT NextElement(ZOTBaseUnknown_var& element) override {
    element = nullptr;
    if (Enter(Call::NextElement)) return E_FAIL;
    if (next_ == 0) {
      element = first_;
      ++next_;
      return S_OK;
    }
    if (next_ - 1 >= instances_.count) return E_FAIL;
    element = made_[instances_.first[next_ - 1]]->Identity();
    ++next_;
    return S_OK;
  }

 private:
  ZOTBaseUnknown_var first_;
  Reference::Instances instances_;
  const std::vector<Occurrence*>& made_;
  std::size_t next_ = 0;  // 0: the defining feature is next
};

// --- the free product services of this host ---

bool Owns(const ZOTBaseUnknown* p) {
  const std::type_info& type = typeid(*p);
  return type == typeid(Occurrence) || type == typeid(Reference) || type == typeid(OwnerDocument) ||
         type == typeid(PartRepresentation) || type == typeid(PartDocument) ||
         type == typeid(PersistentObject);
}

HRESULT GetAllInstances(ZOTISpecObject* feature, ZOTSpecIterator*& iterator) {
  iterator = nullptr;
  if (Enter(Call::GetAllInstances)) return E_FAIL;
  // Only a reference's defining feature has instances.
  auto* reference = ExactCast<Reference>(feature);
  if (!reference) return E_FAIL;
  iterator = new InstanceWalk(reference);
  return S_OK;
}

void GetProdListOfAllInstances(ZOTIProduct_var& product, ZOTSpecIterator*& iterator) {
  iterator = nullptr;
  if (Enter(Call::GetProdListOfAllInstances)) return;
  // Only a reference product has instances; an occurrence itself gives none.
  auto* reference = ExactCast<Reference>(product.get());
  if (!reference) return;
  iterator = new InstanceWalk(reference);
}

// An occurrence has no representation bag.
ZOTBaseUnknown_var BagRepFeature(ZOTISpecAttrAccess_var& product, ZOTRepMode /*mode*/,
                                 unsigned char /*create*/, unsigned char /*update*/,
                                 int /*options*/) {
  if (Enter(Call::GetBagRepFeature)) return nullptr;
  if (product == nullptr) ZOTThrowErrorNullVar();
  return nullptr;
}

const platform::ProductHost kXcafHost = {&Owns, &GetAllInstances, &GetProdListOfAllInstances,
                                         &BagRepFeature};

}  // namespace

Host::Impl::~Impl() {
  // The editor takes itself out of the current one when destroyed.
  editor.reset();
  for (Occurrence* o : made) o->Release();
  for (Reference* r : references)
    if (r) r->Release();
  for (auto& named : documents) named.second->Release();
  for (PartRepresentation* r : partRepresentations) r->Release();
}

// The document of a part read from a file of its own is that file; inside another file
// of a split assembly "FILE#NAME@ENTRY"; else the document's own "FILE#NAME@ENTRY".
std::uint32_t Host::Impl::RepresentationSlot(std::uint32_t shape, const std::string* context) {
  const auto found = representations.find({shape, context});
  if (found != representations.end()) return found->second;
  const ShapeInfo& part = shapes->Shape(shape);
  const std::string key = part.name.empty() ? part.entry : part.name + "@" + part.entry;
  partRepresentations.reserve(partRepresentations.size() + 1);
  const auto slot = static_cast<std::uint32_t>(partRepresentations.size());
  if (part.externalFile != nullptr) {
    partRepresentations.push_back(new PartRepresentation("model", *part.externalFile));
  } else if (context != nullptr) {
    partRepresentations.push_back(new PartRepresentation("model", *context + "#" + key));
  } else {
    partRepresentations.push_back(new PartRepresentation("ZOTPart", options.fileName + "#" + key));
  }
  representations.emplace(std::make_pair(shape, context), slot);
  return slot;
}

// The document's own file is slot 0, with the document named after it.
std::uint32_t Host::Impl::ContextSlot(const std::string* context) {
  if (context == nullptr) return 0;
  const auto found = contextSlots.find(context);
  if (found != contextSlots.end()) return found->second;
  contexts.reserve(contexts.size() + 1);
  contextDocuments.reserve(contexts.size() + 1);
  OwnerDocument* document = DocumentNamed(*context);
  const auto slot = static_cast<std::uint32_t>(contexts.size());
  contextSlots.emplace(context, slot);
  contexts.push_back(context);
  contextDocuments.push_back(document);
  return slot;
}

OwnerDocument* Host::Impl::DocumentNamed(const std::string& name) {
  auto found = documents.find(name);
  if (found != documents.end()) return found->second;
  auto* made = new OwnerDocument(name);
  documents.emplace(name, made);
  return made;
}

// Makes the occurrences depth first with an explicit stack, the children of one
// together, taking them in pre-order; then each shape's reference and its instances in
// that order.
void Host::Impl::Expand() {
  contextDocuments.push_back(DocumentNamed(options.fileName));
  // The count of occurrences is kept within the 32 bits of an occurrence's indexes.
  const std::size_t cap = std::min<std::size_t>(options.maxInstances, Occurrence::kNoParent);
  made.reserve(1);
  made.push_back(new Occurrence(this, Occurrence::kNoParent, kRootShape, 0, nullptr));
  std::vector<std::uint32_t> preOrder;
  struct Pending {
    std::uint32_t occurrence;  // in made
    int depth;
  };
  std::vector<Pending> stack{{0, 1}};
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    preOrder.push_back(at.occurrence);
    Occurrence& o = *made[at.occurrence];
    if (o.shape() != kRootShape && !shapes->Shape(o.shape()).assembly) continue;
    const std::vector<ShapeComponent>& components =
        o.shape() == kRootShape ? shapes->Top() : shapes->ComponentsOf(o.shape());
    if (o.shape() != kRootShape) {
      if (o.shape() >= componentsOf.size()) componentsOf.resize(shapes->ShapeCount(), nullptr);
      componentsOf[o.shape()] = &components;
    }
    if (components.empty()) continue;
    if (at.depth + 1 > kMaxDepth) {
      ZOTRaiseError(("the document's assemblies nest deeper than " + std::to_string(kMaxDepth) +
                     " levels (at " + shapes->Shape(o.shape()).entry + ")")
                        .c_str());
    }
    if (made.size() + components.size() > cap) {
      ZOTRaiseError(
          ("the document's occurrences expand to more than " + std::to_string(cap) + " instances")
              .c_str());
    }
    // The children live in the file of their parent's context.
    const std::string* context = o.Context();
    const std::size_t first = made.size();
    // Grown by doubling, so that no push below can fail with a new occurrence unheld.
    if (made.capacity() < first + components.size())
      made.reserve(std::max(first + components.size(), 2 * made.capacity()));
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string* external = shapes->Shape(components[i].shape).externalFile;
      made.push_back(new Occurrence(this, at.occurrence, components[i].shape,
                                    static_cast<std::uint32_t>(i),
                                    external != nullptr ? external : context));
    }
    o.SetFirstChild(first);
    // Pushed in reverse, so that the first child is taken first.
    for (std::size_t i = components.size(); i-- > 0;)
      stack.push_back({static_cast<std::uint32_t>(first + i), at.depth + 1});
  }
  made.shrink_to_fit();
  componentsOf.resize(shapes->ShapeCount(), nullptr);
  entries.resize(shapes->ShapeCount());
  for (std::uint32_t shape = 0; shape < entries.size(); ++shape)
    entries[shape] = &shapes->Shape(shape).entry;
  // Each reference's instances side by side, counted first.
  references.assign(shapes->ShapeCount() + 1, nullptr);
  instancesStart.assign(references.size() + 1, 0);
  for (const Occurrence* o : made) ++instancesStart[ReferenceIndex(o->shape()) + 1];
  for (std::size_t r = 1; r < instancesStart.size(); ++r)
    instancesStart[r] += instancesStart[r - 1];
  std::vector<std::uint32_t> filled(instancesStart.begin(), instancesStart.end() - 1);
  instances.resize(made.size());
  for (std::uint32_t o : preOrder) instances[filled[ReferenceIndex(made[o]->shape())]++] = o;
  componentEntries.resize(entries.size());
  for (std::uint32_t shape = 0; shape < entries.size(); ++shape) {
    if (componentsOf[shape] == nullptr || instancesStart[shape + 1] - instancesStart[shape] < 2)
      continue;
    for (const ShapeComponent& component : *componentsOf[shape])
      componentEntries[shape].push_back(*entries[shape] + ":" + std::to_string(component.tag));
  }
  for (std::size_t r = 0; r < references.size(); ++r) {
    if (instancesStart[r] == instancesStart[r + 1]) continue;
    references[r] = new Reference(
        this, r + 1 == references.size() ? kRootShape : static_cast<std::uint32_t>(r));
  }
}

Host::Host(std::unique_ptr<DocumentShapes> shapes, HostOptions options)
    : impl_(std::make_unique<Impl>()) {
  platform::RegisterProductHost(&kXcafHost);
  impl_->shapes = std::move(shapes);
  impl_->options = std::move(options);
  impl_->Expand();
}

Host::~Host() = default;

ZOTIProduct_var Host::RootProduct() const {
  return ZOTIProduct_var(impl_->made.front()->Product());
}

std::size_t Host::InstanceCount() const { return impl_->made.size(); }

bool Host::SetActive(const std::vector<std::string>& entries) {
  std::vector<ZOTBaseUnknown_var> path{impl_->made.front()->Identity()};
  Occurrence* at = impl_->made.front();
  for (const std::string& entry : entries) {
    Occurrence* next = nullptr;
    for (Occurrence* child : at->Children())
      if (child->Entry() == entry) next = child;
    if (next == nullptr) return false;
    at = next;
    path.emplace_back(at->Identity());
  }
  auto editor = std::make_unique<ZOTFrmEditor>(std::make_unique<ZOTPathElement>(std::move(path)));
  ZOTFrmEditor::SetCurrentEditor(editor.get());
  impl_->editor = std::move(editor);
  return true;
}

void Host::ClearEditor() {
  ZOTFrmEditor::SetCurrentEditor(nullptr);
  impl_->editor.reset();
}

}  // namespace zot::xcaf
