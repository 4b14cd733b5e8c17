// Behaviour of the host's components: the answers an instance, a reference and their
// documents, features and keys give to the platform's product services.
#include <algorithm>
#include <cstring>
#include <memory>

#include "BlockRecycler.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTListValZOTUnicodeString.h"
#include "ZOTPlatformError.h"
#include "ZOTUnicodeString.h"
#include "ZOTVisPropertiesValues.h"
#include "host/HostModel.h"
#include "host/Instrumentation.h"

namespace zot::host {
namespace {

using platform::Answer;
using platform::Is;

// The Interface bit that an interface name stands for; 0 for the base interface.
std::optional<std::uint32_t> InterfaceBit(const char* name) {
  struct Named {
    const char* name;
    Interface iface;
  };
  static const Named kNames[] = {
      {"ZOTIProduct", Interface::Product},
      {"ZOTIProductRep", Interface::ProductRep},
      {"ZOTIMovable", Interface::Movable},
      {"ZOTILinkableObject", Interface::LinkableObject},
      {"ZOTIVisProperties", Interface::VisProperties},
      {"ZOTISpecObject", Interface::SpecObject},
      {"ZOTISpecAttrAccess", Interface::SpecAttrAccess},
  };
  // A null name counts as a request for the base interface, not as an unknown one.
  if (!name || std::strcmp(name, "ZOTBaseUnknown") == 0) return 0u;
  for (const Named& n : kNames)
    if (std::strcmp(name, n.name) == 0) return static_cast<std::uint32_t>(n.iface);
  // No value means an unknown name, while 0 is a valid answer, so callers must test whether the
  // optional holds a value and not whether the value is nonzero.
  return std::nullopt;
}

// The Interface bit of an instance's interface identifier; 0 for the base interface.
std::optional<std::uint32_t> InterfaceBit(const GUID& iid) {
  struct Identified {
    GUID id;
    std::uint32_t bit;
  };
  // Copies, read once: the identifiers' accessors live behind the library's
  // boundary, and every query would otherwise call them one by one.
  static const Identified kIds[] = {
      {ZOTBaseUnknown::ClassId(), 0u},
      {ZOTIProduct::ClassId(), static_cast<std::uint32_t>(Interface::Product)},
      {ZOTIProductRep::ClassId(), static_cast<std::uint32_t>(Interface::ProductRep)},
      {ZOTIMovable::ClassId(), static_cast<std::uint32_t>(Interface::Movable)},
      {ZOTILinkableObject::ClassId(), static_cast<std::uint32_t>(Interface::LinkableObject)},
      {ZOTIVisProperties::ClassId(), static_cast<std::uint32_t>(Interface::VisProperties)},
      {ZOTISpecObject::ClassId(), static_cast<std::uint32_t>(Interface::SpecObject)},
      {ZOTISpecAttrAccess::ClassId(), static_cast<std::uint32_t>(Interface::SpecAttrAccess)},
  };
  for (const Identified& known : kIds)
    if (known.id == iid) return known.bit;
  // An unknown identifier has no value here, which QueryInterface turns into E_NOINTERFACE; 0
  // would hand out the base interface instead.
  return std::nullopt;
}

// Appends each child as its QueryInterface(interfaceName) answers, the name looked up
// once.
void AppendChildren(ZOTListValZOTBaseUnknown_var& list, const std::vector<Instance*>& children,
                    const char* interfaceName) {
  const std::optional<std::uint32_t> bit = InterfaceBit(interfaceName);
  list.Reserve(children.size());
  // InterfaceFor is called directly, so a listing does not count as a query on the children. Each
  // child gets an element, null if the name is unknown or the interface is switched off, so
  // positions in the list match positions in children.
  for (Instance* child : children)
    list.Emplace(bit ? child->impl().component.get()->InterfaceFor(*bit) : nullptr);
}

// Reads a key handed out by owner; a null or foreign key is the platform's error.
std::int32_t ReadKey(const ZOTISpecAttrAccess* owner, ZOTISpecAttrKey* key) {
  // FindAttributeKey passes its own component as the key's owner, so a key made by one bag or
  // instance cannot be read through another. Both the null and the foreign case raise instead of
  // returning a number that could pass for a value.
  auto* k = ExactCast<AttrKeyComponent>(key);
  if (!k || k->owner() != owner) ZOTRaiseError("ReadIntegerAttribute: null or foreign key");
  return k->value();
}

}  // namespace

HRESULT DocumentComponent::QueryInterface(const GUID& iid, void** out) {
  bool known = Is<ZOTBaseUnknown>(iid) || Is<ZOTDocument>(iid);
  return Answer(known ? this : nullptr, out);
}

ZOTUnicodeString DocumentComponent::StorageName() {
  // The result of Enter is dropped, since this method has no HRESULT to report a fault with.
  Enter(Call::StorageName);
  return ZOTUnicodeString(storageName_);
}

HRESULT RepDocumentComponent::QueryInterface(const GUID& iid, void** out) {
  // The identifier interface is accepted under either of two identifiers, IID_ZOTIDocId or the
  // class's own ClassId. Without hasDocId_ both are refused and only the base interface is left.
  bool known =
      Is<ZOTBaseUnknown>(iid) || (hasDocId_ && (iid == IID_ZOTIDocId || Is<ZOTIDocId>(iid)));
  return Answer(known ? this : nullptr, out);
}

HRESULT RepDocumentComponent::GetDocIdentifier(ZOTUnicodeString& identifier) {
  // On a fault the caller's identifier keeps its former value.
  if (Enter(Call::GetDocIdentifier)) return E_FAIL;
  identifier = ZOTUnicodeString(id_);
  return S_OK;
}

RepresentationComponent::RepresentationComponent(const std::vector<DocumentSpec>& documents) {
  documents_.Reserve(documents.size());
  for (const DocumentSpec& d : documents) {
    std::unique_ptr<RepDocumentComponent, void (*)(RepDocumentComponent*)> component(
        d.hasComponent ? new RepDocumentComponent(d.id, d.hasDocId) : nullptr,
        [](RepDocumentComponent* p) {
          if (p) p->Release();
        });
    documents_.Append({d.type, component.get()});
    component.release();
  }
}

RepresentationComponent::~RepresentationComponent() {
  for (int i = 1; i <= documents_.Size(); ++i)
    if (RepDocumentComponent* component = documents_[i].component) component->Release();
}

HRESULT RepresentationComponent::QueryInterface(const GUID& iid, void** out) {
  bool known = Is<ZOTBaseUnknown>(iid) || Is<ZOTIPrdRepresentation>(iid);
  return Answer(known ? this : nullptr, out);
}

HRESULT RepresentationComponent::ListDocuments(ZOTListValZOTBaseUnknown_var*& documents,
                                               ZOTListValZOTUnicodeString*& typeNames) {
  documents = nullptr;
  typeNames = nullptr;
  if (Enter(Call::ListDocuments)) return E_FAIL;
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> docs;
  std::unique_ptr<ZOTListValZOTUnicodeString> names;
  if (!answers.documentListNull) {
    docs = std::make_unique<ZOTListValZOTBaseUnknown_var>();
    docs->Reserve(static_cast<std::size_t>(documents_.Size()));
    for (int i = 1; i <= documents_.Size(); ++i) docs->Emplace(documents_[i].component);
  }
  if (!answers.typeNameListNull) {
    names = std::make_unique<ZOTListValZOTUnicodeString>();
    std::size_t drop = static_cast<std::size_t>(answers.typeNamesDropped);
    const auto size = static_cast<std::size_t>(documents_.Size());
    const std::size_t count = drop >= size ? 0 : size - drop;
    names->Reserve(count);
    for (std::size_t i = 1; i <= count; ++i) names->Emplace(documents_[static_cast<int>(i)].type);
  }
  documents = docs.release();
  typeNames = names.release();
  return answers.listResult;
}

HRESULT PersistentComponent::QueryInterface(const GUID& iid, void** out) {
  bool known = Is<ZOTBaseUnknown>(iid) || Is<ZOTIPersistentObject>(iid);
  return Answer(known ? this : nullptr, out);
}

// size_ decides where the bytes live: up to kInlineBytes they sit in inline_, beyond that in
// long_. GetIdentifierBytes repeats the same comparison, so the two must change together.
PersistentComponent::PersistentComponent(const std::string& bytes) : size_(bytes.size()) {
  if (size_ <= kInlineBytes) {
    if (size_ != 0) std::memcpy(inline_, bytes.data(), size_);
  } else {
    long_ = bytes;
  }
}

_SEQUENCE_octet PersistentComponent::GetIdentifierBytes(int /*format*/, int /*scope*/) {
  Enter(Call::GetIdentifierBytes);
  // The length goes along with the pointer, so zero bytes inside an identifier do not cut it
  // short.
  const unsigned char* bytes =
      size_ <= kInlineBytes ? inline_ : reinterpret_cast<const unsigned char*>(long_.data());
  return _SEQUENCE_octet(size_, bytes);
}

// A persistent object is made on each successful GetPersistentObject call, hence the recycled
// blocks. New and Delete must use the same BlockRecycler size, or a block would return to a
// recycler it did not come from.
void* PersistentComponent::operator new(std::size_t size) {
  return platform::BlockRecycler<sizeof(PersistentComponent)>::New(size);
}

void PersistentComponent::operator delete(void* p, std::size_t size) {
  platform::BlockRecycler<sizeof(PersistentComponent)>::Delete(p, size);
}

HRESULT AttrKeyComponent::QueryInterface(const GUID& iid, void** out) {
  bool known = Is<ZOTBaseUnknown>(iid) || Is<ZOTISpecAttrKey>(iid);
  return Answer(known ? this : nullptr, out);
}

// Each interface is a separate base of the component, so the casts choose the matching base
// pointer; returning this for all of them would not do.
HRESULT BagComponent::QueryInterface(const GUID& iid, void** out) {
  ZOTBaseUnknown* p = nullptr;
  if (Is<ZOTBaseUnknown>(iid)) p = Identity();
  if (Is<ZOTISpecObject>(iid)) p = static_cast<ZOTISpecObject*>(this);
  if (Is<ZOTISpecAttrAccess>(iid)) p = static_cast<ZOTISpecAttrAccess*>(this);
  return Answer(p, out);
}

ZOTISpecAttrKey* BagComponent::FindAttributeKey(const char* attributeName) {
  if (Enter(Call::FindAttributeKey)) return nullptr;
  // The bag knows this one attribute, matched by exact case; other names give null.
  if (!attributeName || std::strcmp(attributeName, "_Position") != 0) return nullptr;
  return new AttrKeyComponent(this, position_);
}

int BagComponent::ReadIntegerAttribute(ZOTISpecAttrKey* key) {
  Enter(Call::ReadIntegerAttribute);
  return ReadKey(this, key);
}

// --- instances ---

HRESULT InstanceComponent::AnswerCounted(ZOTBaseUnknown* p, void** out) {
  // Same steps as Answer, but through EnterOn, the member the instance's other services also use,
  // so that the call can be counted for this instance.
  if (!out) return E_FAIL;
  *out = nullptr;
  if (EnterOn(Call::QueryInterface)) return E_FAIL;
  if (!p) return E_NOINTERFACE;
  p->AddRef();
  *out = p;
  return S_OK;
}

HRESULT InstanceComponent::QueryInterface(const GUID& iid, void** out) {
  // An unknown identifier is passed on as null instead of returning early, so that query still
  // goes through EnterOn.
  const std::optional<std::uint32_t> bit = InterfaceBit(iid);
  return AnswerCounted(bit ? InterfaceFor(*bit) : nullptr, out);
}

// Unlike the GUID overload, this one neither goes through EnterOn nor adds a reference: the caller
// gets a borrowed pointer.
ZOTBaseUnknown* InstanceComponent::QueryInterface(const char* interfaceName) const {
  std::optional<std::uint32_t> bit = InterfaceBit(interfaceName);
  if (!bit) return nullptr;
  return const_cast<InstanceComponent*>(this)->InterfaceFor(*bit);
}

ZOTBaseUnknown* InstanceComponent::InterfaceFor(std::uint32_t bit) {
  if (bit == 0) return Identity();
  // Bit 0 has returned already, so the base interface cannot be switched off. With Movable (4) and
  // VisProperties (16) off, disabled is 20: a query for 4 gives null, while one for Product (1)
  // passes, as 20 & 1 is 0.
  if ((data_->disabled & bit) != 0) return nullptr;
  switch (static_cast<Interface>(bit)) {
    case Interface::Product:
      return static_cast<ZOTIProduct*>(this);
    case Interface::ProductRep:
      return static_cast<ZOTIProductRep*>(this);
    case Interface::Movable:
      return static_cast<ZOTIMovable*>(this);
    case Interface::LinkableObject:
      return static_cast<ZOTILinkableObject*>(this);
    case Interface::VisProperties:
      return static_cast<ZOTIVisProperties*>(this);
    case Interface::SpecObject:
      return static_cast<ZOTISpecObject*>(this);
    case Interface::SpecAttrAccess:
      return static_cast<ZOTISpecAttrAccess*>(this);
  }
  return nullptr;
}

ZOTListValZOTBaseUnknown_var* InstanceComponent::ListChildProducts(const char* interfaceName) {
  if (EnterOn(Call::ListChildProducts)) return nullptr;
  const Instance::Impl& d = *data_;
  // extras may be null, which means that the defaults hold; the other methods test it in the same
  // way before reading it.
  if (d.extras && d.extras->listingNull) return nullptr;
  auto list = std::make_unique<ZOTListValZOTBaseUnknown_var>();
  AppendChildren(*list, d.children, interfaceName);
  return list.release();
}

int InstanceComponent::HasRepresentation(int /*mode*/) {
  EnterOn(Call::HasRepresentation);
  const InstanceExtras* x = data_->extras.get();
  // A set answer wins over the actual state and does not touch GetRepresentation, so the two can
  // be made to disagree.
  if (x && x->hasRepresentationAnswer) return *x->hasRepresentationAnswer;
  return data_->representation.get() ? 1 : 0;
}

ZOTIProduct_var InstanceComponent::GetDefiningProduct() {
  if (EnterOn(Call::GetDefiningProduct)) return nullptr;
  Reference::Impl& r = data_->reference->impl();
  if (r.Answers().definingProductNull) return nullptr;
  return ZOTIProduct_var(r.component.get()->Product());
}

ZOTIProduct_var InstanceComponent::ResolveInstance(ZOTIProduct_var& /*product*/) {
  // The argument is ignored, and so is definingProductNull: an instance whose GetDefiningProduct
  // gives null still resolves to its reference.
  if (EnterOn(Call::ResolveInstance)) return nullptr;
  return ZOTIProduct_var(data_->reference->impl().component.get()->Product());
}

void InstanceComponent::GetRepresentation(ZOTIPrdRepresentation_var& representation) {
  if (EnterOn(Call::GetRepresentation)) return;
  const InstanceExtras* x = data_->extras.get();
  // The handle is left as it came in, not cleared, so a caller that reuses one keeps its old
  // representation.
  if ((x && x->representationMissing) || !data_->representation.get()) return;
  representation = data_->representation.get();
}

ZOTMathTransformation InstanceComponent::ComputePlacement(ZOTIMovable_var& relative, int* /*mode*/,
                                                          unsigned char /*upToDate*/) {
  EnterOn(Call::ComputePlacement);
  // Only the placement in the father's frame is modelled.
  if (relative != nullptr) ZOTRaiseError("ComputePlacement: only a null relative is supported");
  const InstanceExtras* x = data_->extras.get();
  if (x && x->placement) return *x->placement;
  return ZOTMathTransformation();
}

ZOTIPersistentObject* InstanceComponent::GetPersistentObject() {
  if (EnterOn(Call::GetPersistentObject)) return nullptr;
  const InstanceExtras* x = data_->extras.get();
  if (x && x->noPersistentObject) return nullptr;
  // Presence is tested, not content, so an identifier set to an empty string is used and does not
  // fall back to the name.
  return new PersistentComponent(x && x->identifier ? *x->identifier : data_->name);
}

ZOTDocument* InstanceComponent::GetOwningDocument() {
  if (EnterOn(Call::GetOwningDocument)) return nullptr;
  // The nearest instance up the tree that names its document, else the root's "".
  for (const Instance::Impl* d = data_; d; d = d->parent ? &d->parent->impl() : nullptr) {
    const InstanceExtras* x = d->extras.get();
    // An instance without extras inherits too. If R names a document, its child A is set to None
    // and A's child C inherits, the climb from C stops at A and gives null; it never reaches R.
    if (!x || x->documentMode == InstanceExtras::DocumentMode::Inherit) continue;
    if (x->documentMode == InstanceExtras::DocumentMode::None) return nullptr;
    return x->document;
  }
  return data_->model().DocumentNamed("");
}

HRESULT InstanceComponent::GetProperties(ZOTVisPropertiesValues& values, int /*propertyKind*/,
                                         int /*geometryType*/, int /*inheritance*/,
                                         int /*options*/) {
  if (EnterOn(Call::GetProperties)) return E_FAIL;
  const InstanceExtras* x = data_->extras.get();
  HRESULT rc = x ? x->getPropertiesResult : S_OK;
  // Only negative codes stop here and leave values untouched. A success code other than S_OK still
  // fills values and is returned as it is.
  if (rc < 0) return rc;
  values.SetShowAttr(data_->showAttr);
  // Stored apart from rc, so GetProperties can succeed while the later GetShowAttr on values
  // fails.
  values.SetShowAttrResult(x ? x->getShowAttrResult : S_OK);
  return rc;
}

ZOTISpecAttrKey* InstanceComponent::FindAttributeKey(const char* attributeName) {
  if (EnterOn(Call::FindAttributeKey)) return nullptr;
  const InstanceExtras* x = data_->extras.get();
  // The key exists only if a component value was set, so a missing attribute shows as a null key
  // and not as a value of 0.
  if (!x || !x->component || !attributeName || std::strcmp(attributeName, "_Component") != 0)
    return nullptr;
  return new AttrKeyComponent(this, *x->component);
}

int InstanceComponent::ReadIntegerAttribute(ZOTISpecAttrKey* key) {
  EnterOn(Call::ReadIntegerAttribute);
  return ReadKey(this, key);
}

// --- references ---

HRESULT ReferenceComponent::QueryInterface(const GUID& iid, void** out) {
  ZOTBaseUnknown* p = nullptr;
  if (Is<ZOTBaseUnknown>(iid)) p = Identity();
  if (Is<ZOTIProduct>(iid)) p = static_cast<ZOTIProduct*>(this);
  // With the feature interface withheld, p stays null and the query ends in E_NOINTERFACE, while
  // the product and base interfaces still answer.
  if (Is<ZOTISpecObject>(iid) && !data_->Answers().definingFeatureWithoutInterface)
    p = static_cast<ZOTISpecObject*>(this);
  return Answer(p, out);
}

ZOTListValZOTBaseUnknown_var* ReferenceComponent::ListChildProducts(const char* interfaceName) {
  if (Enter(Call::ListChildProducts)) return nullptr;
  // A reference's children are those of its first instance.
  auto list = std::make_unique<ZOTListValZOTBaseUnknown_var>();
  std::shared_ptr<const InstanceList> instances = data_->model->InstancesOf(*data_);
  // A reference that nothing instantiates gives an empty list, not null. The children are read
  // directly, so ListingNull on the first instance has no effect here.
  if (!instances->empty()) AppendChildren(*list, instances->front()->children(), interfaceName);
  return list.release();
}

int ReferenceComponent::HasRepresentation(int /*mode*/) {
  Enter(Call::HasRepresentation);
  // A reference answers 0 even when its instances have representations.
  return 0;
}

ZOTIProduct_var ReferenceComponent::GetDefiningProduct() {
  // definingProductNull is not consulted here; it changes what instances answer, not the reference
  // itself.
  if (Enter(Call::GetDefiningProduct)) return nullptr;
  return ZOTIProduct_var(Product());
}

ZOTIProduct_var ReferenceComponent::ResolveInstance(ZOTIProduct_var& /*product*/) {
  if (Enter(Call::ResolveInstance)) return nullptr;
  return ZOTIProduct_var(Product());
}

// --- walks ---

InstanceWalk::InstanceWalk(ZOTBaseUnknown* first, std::shared_ptr<const InstanceList> instances,
                           const WalkShape& shape)
    : first_(first), instances_(std::move(instances)), empty_(shape.empty) {
  std::size_t n = instances_->size();
  // A negative keep counts as 0 and one beyond the list as the whole list: of 5 instances, keep 2
  // gives 2 and keep 9 gives 5.
  kept_ = shape.keep ? std::min(n, static_cast<std::size_t>(std::max(0, *shape.keep))) : n;
  // With 2 kept and extra 3, total_ is 5. When nothing is kept, extra is ignored, as there is no
  // last instance to repeat; this also protects kept_ - 1 in NextElement from wrapping.
  total_ = kept_ + (kept_ > 0 ? static_cast<std::size_t>(std::max(0, shape.extra)) : 0);
}

HRESULT InstanceWalk::NextElement(ZOTBaseUnknown_var& element) {
  element = nullptr;
  // A faulted call does not advance next_, so the following call delivers the element this one
  // would have given. The end of the walk gives E_FAIL as well.
  if (Enter(Call::NextElement)) return E_FAIL;
  if (empty_) return E_FAIL;
  if (next_ == 0) {
    // first_ can be null and is still delivered with S_OK, so the end of a walk must be read from
    // the result and not from a null element.
    element = first_;
    ++next_;
    return S_OK;
  }
  // Position 0 was the defining feature, so instances start one later. With 2 kept and total_ 5,
  // next_ 3 gives i = 2, and the minimum with 1 picks the second instance again.
  std::size_t i = next_ - 1;
  if (i >= total_) return E_FAIL;
  ++next_;
  // Past the kept instances the walk repeats its last one.
  Instance* instance = (*instances_)[std::min(i, kept_ - 1)];
  // Identity gives the base pointer, the same one a query for the base interface returns, so
  // elements can be compared with it.
  element = instance->impl().component.get()->Identity();
  return S_OK;
}

}  // namespace zot::host
