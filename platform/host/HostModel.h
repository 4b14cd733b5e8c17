// Internals of the in-memory host: the components behind an Assembly and the data
// of its instances and references. Included only by the host's own sources.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <tsl/robin_map.h>

#include "HostObjects.h"
#include "ZOTDocument.h"
#include "ZOTFrmEditor.h"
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
#include "ZOTListVal.h"
#include "ZOTSpecIterator.h"
#include "host/Assembly.h"

namespace zot::host {

struct Model;
class InstanceComponent;
class ReferenceComponent;

using platform::ExactCast;

// Releases the one reference it holds on a component when destroyed.
template <class T>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  explicit Owned(T* adopt) : p(adopt) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) p->Release();
  }
  T* get() const { return p; }
};

// A document that owns instances: only its storage name is asked for.
class DocumentComponent final : public ZOTDocument {
 public:
  explicit DocumentComponent(std::string storageName) : storageName_(std::move(storageName)) {}
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  ZOTUnicodeString StorageName() override;

 private:
  std::string storageName_;
};

// A document of a representation; it offers the identifier interface only when asked to.
class RepDocumentComponent final : public ZOTIDocId {
 public:
  RepDocumentComponent(std::string id, bool hasDocId) : id_(std::move(id)), hasDocId_(hasDocId) {}
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT GetDocIdentifier(ZOTUnicodeString& identifier) override;

 private:
  std::string id_;
  bool hasDocId_;
};

// How a representation answers ListDocuments.
struct RepresentationAnswers {
  HRESULT listResult = S_OK;
  bool documentListNull = false;
  bool typeNameListNull = false;
  int typeNamesDropped = 0;
};

class RepresentationComponent final : public ZOTIPrdRepresentation {
 public:
  explicit RepresentationComponent(const std::vector<DocumentSpec>& documents);
  ~RepresentationComponent() override;
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT ListDocuments(ZOTListValZOTBaseUnknown_var*& documents,
                        ZOTListValZOTUnicodeString*& typeNames) override;

  RepresentationAnswers answers;

 private:
  struct Document {
    std::string type;
    RepDocumentComponent* component;  // one reference held; null: a null list element
  };
  // Inline for one document, so that listing them reads no block of their own.
  struct Documents final : ZOTListVal<Document> {};
  Documents documents_;
};

// The persistent object of an instance, made per request with one reference for the
// caller, who releases it soon after: it keeps identifiers of up to kInlineBytes bytes
// in itself, and its memory is reused from request to request.
class PersistentComponent final : public ZOTIPersistentObject {
 public:
  explicit PersistentComponent(const std::string& bytes);
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  _SEQUENCE_octet GetIdentifierBytes(int format, int scope) override;

  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);

 private:
  static constexpr std::size_t kInlineBytes = 96;

  std::size_t size_;
  unsigned char inline_[kInlineBytes];
  std::string long_;  // the bytes, when there are more than kInlineBytes
};

// An attribute key: it names the attribute access it came from and the value it reads.
class AttrKeyComponent final : public ZOTISpecAttrKey {
 public:
  AttrKeyComponent(const ZOTISpecAttrAccess* owner, std::int32_t value)
      : owner_(owner), value_(value) {}
  using ZOTBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  const ZOTISpecAttrAccess* owner() const { return owner_; }
  std::int32_t value() const { return value_; }

 private:
  const ZOTISpecAttrAccess* owner_;
  std::int32_t value_;
};

// The representation-bag feature of an instance: a feature carrying "_Position".
class BagComponent final : public ZOTISpecObject, public ZOTISpecAttrAccess {
 public:
  explicit BagComponent(std::int32_t position) : position_(position) {}
  using ZOTISpecObject::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  std::uint32_t AddRef() override { return ZOTISpecObject::AddRef(); }
  std::uint32_t Release() override { return ZOTISpecObject::Release(); }
  ZOTISpecAttrKey* FindAttributeKey(const char* attributeName) override;
  int ReadIntegerAttribute(ZOTISpecAttrKey* key) override;
  ZOTBaseUnknown* Identity() { return static_cast<ZOTISpecObject*>(this); }

  static void* operator new(std::size_t size) { return ZOTBaseUnknown::operator new(size); }
  static void operator delete(void* p) { ZOTBaseUnknown::operator delete(p); }

 private:
  std::int32_t position_;
};

// Settings of an instance that many instances never set; allocated on first use, so
// that an instance with a name and a representation costs no more than that.
struct InstanceExtras {
  std::optional<ZOTMathTransformation> placement;
  std::optional<std::string> identifier;
  DocumentComponent* document = nullptr;  // held by the model
  std::optional<std::int32_t> component;
  Owned<BagComponent> bag;
  std::optional<int> hasRepresentationAnswer;
  HRESULT getPropertiesResult = S_OK;
  HRESULT getShowAttrResult = S_OK;
  enum class DocumentMode : std::uint8_t {
    Inherit,
    Named,
    None
  } documentMode = DocumentMode::Inherit;
  bool noPersistentObject = false;
  bool representationMissing = false;
  bool listingNull = false;
  std::unique_ptr<std::array<std::uint64_t, kCallCount>> calls;  // set by CountCalls()
};

// One instance of the assembly; the model it lives in outlives every use of it.
class InstanceComponent final : public ZOTIProduct,
                                public ZOTIProductRep,
                                public ZOTIMovable,
                                public ZOTILinkableObject,
                                public ZOTIVisProperties,
                                public ZOTISpecObject,
                                public ZOTISpecAttrAccess {
 public:
  explicit InstanceComponent(Instance::Impl* data) : data_(data) {}

  // One count for every interface part: the product part's.
  std::uint32_t AddRef() override { return ZOTIProduct::AddRef(); }
  std::uint32_t Release() override { return ZOTIProduct::Release(); }
  using ZOTIProduct::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  ZOTBaseUnknown* QueryInterface(const char* interfaceName) const override;

  ZOTListValZOTBaseUnknown_var* ListChildProducts(const char* interfaceName) override;
  int HasRepresentation(int mode) override;
  ZOTIProduct_var GetDefiningProduct() override;
  ZOTIProduct_var ResolveInstance(ZOTIProduct_var& product) override;
  void GetRepresentation(ZOTIPrdRepresentation_var& representation) override;
  ZOTMathTransformation ComputePlacement(ZOTIMovable_var& relative, int* mode,
                                         unsigned char upToDate) override;
  ZOTIPersistentObject* GetPersistentObject() override;
  ZOTDocument* GetOwningDocument() override;
  HRESULT GetProperties(ZOTVisPropertiesValues& values, int propertyKind, int geometryType,
                        int inheritance, int options) override;
  ZOTISpecAttrKey* FindAttributeKey(const char* attributeName) override;
  int ReadIntegerAttribute(ZOTISpecAttrKey* key) override;

  // The pointer that stands for this component in listings, walks and paths.
  ZOTBaseUnknown* Identity() { return static_cast<ZOTIProduct*>(this); }
  ZOTIProduct* Product() { return static_cast<ZOTIProduct*>(this); }
  Instance::Impl& data() { return *data_; }
  // Enter(call), also counted on this instance when it counts its calls.
  bool EnterOn(Call call);
  // The interface part for an interface bit (0: the base interface), or null when it is
  // switched off.
  ZOTBaseUnknown* InterfaceFor(std::uint32_t bit);
  HRESULT AnswerCounted(ZOTBaseUnknown* p, void** out);

  static void* operator new(std::size_t size) { return ZOTBaseUnknown::operator new(size); }
  static void operator delete(void* p) { ZOTBaseUnknown::operator delete(p); }

 private:
  Instance::Impl* data_;
};

// A reference product; it is also the defining feature its walks start with.
class ReferenceComponent final : public ZOTIProduct, public ZOTISpecObject {
 public:
  explicit ReferenceComponent(Reference::Impl* data) : data_(data) {}

  std::uint32_t AddRef() override { return ZOTIProduct::AddRef(); }
  std::uint32_t Release() override { return ZOTIProduct::Release(); }
  using ZOTIProduct::QueryInterface;
  HRESULT QueryInterface(const GUID& iid, void** out) override;

  ZOTListValZOTBaseUnknown_var* ListChildProducts(const char* interfaceName) override;
  int HasRepresentation(int mode) override;
  ZOTIProduct_var GetDefiningProduct() override;
  ZOTIProduct_var ResolveInstance(ZOTIProduct_var& product) override;

  ZOTBaseUnknown* Identity() { return static_cast<ZOTIProduct*>(this); }
  ZOTIProduct* Product() { return static_cast<ZOTIProduct*>(this); }
  Reference::Impl& data() { return *data_; }

  static void* operator new(std::size_t size) { return ZOTBaseUnknown::operator new(size); }
  static void operator delete(void* p) { ZOTBaseUnknown::operator delete(p); }

 private:
  Reference::Impl* data_;
};

using InstanceList = std::vector<Instance*>;

// How one of a reference's walks deviates from the coherent one.
struct WalkShape {
  bool null = false;
  bool empty = false;
  std::optional<int> keep;
  int extra = 0;
};

// One per instance of the assembly, so every field counts: settings that most
// instances never make live in InstanceExtras, and the model is the reference's.
struct Instance::Impl {
  Instance* parent = nullptr;
  Reference* reference = nullptr;
  std::string name;
  std::vector<Instance*> children;
  Owned<InstanceComponent> component;
  Owned<RepresentationComponent> representation;
  Instance* nextOfReference = nullptr;  // the reference's next instance in creation order
  std::size_t preorder = 0;             // position in pre-order, valid at Model::preorderVersion
  std::uint16_t disabled = 0;           // Interface bits switched off
  bool countsCalls = false;             // extras->calls is set (CountCalls)
  int showAttr = 0;
  std::unique_ptr<InstanceExtras> extras;

  Model& model() const;
  InstanceExtras& Extras() {
    if (!extras) extras = std::make_unique<InstanceExtras>();
    return *extras;
  }
  bool Offers(Interface iface) const { return (disabled & static_cast<std::uint16_t>(iface)) == 0; }
};

// The odd answers of a reference's walks and defining feature, which only tests set.
struct ReferenceExtras {
  WalkShape productWalk;
  WalkShape featureWalk;
  HRESULT getAllInstancesResult = S_OK;
  bool definingFeatureMissing = false;
  bool definingFeatureWithoutInterface = false;
  bool definingProductNull = false;
};

struct Reference::Impl {
  Model* model = nullptr;
  std::string name;
  Owned<ReferenceComponent> component;
  // The instances, chained in creation order.
  Instance* firstInstance = nullptr;
  Instance* lastInstance = nullptr;
  std::size_t instanceCount = 0;
  // The instances in pre-order, made on demand and valid at listVersion. Shared with the
  // walks handed out, so that a walk outlives a rebuild.
  std::shared_ptr<const InstanceList> instances;
  std::uint64_t listVersion = 0;
  std::unique_ptr<ReferenceExtras> extras;  // null: the coherent answers

  ReferenceExtras& Extras() {
    if (!extras) extras = std::make_unique<ReferenceExtras>();
    return *extras;
  }
  const ReferenceExtras& Answers() const {
    static const ReferenceExtras kCoherent;
    return extras ? *extras : kCoherent;
  }
};

struct Model {
  Model();
  ~Model();

  // The instances of r in pre-order, computed once per structure change and reference.
  std::shared_ptr<const InstanceList> InstancesOf(Reference::Impl& r);
  void NumberPreorder();
  DocumentComponent* DocumentNamed(const std::string& storageName);
  void InstallEditor(std::unique_ptr<ZOTFrmEditor> editor);

  // Creation order; the front is the root. A deque keeps each instance in place
  // without an allocation of its own.
  std::deque<Instance> instances;
  // Creation order, and by a view of each one's own name, which does not move. The
  // index keeps each name's hash beside it, so that a lookup compares names only on a
  // match of hashes: a flat assembly asks it once per instance, for a new name.
  std::deque<Reference> references;
  tsl::robin_map<std::string_view, Reference*, std::hash<std::string_view>,
                 std::equal_to<std::string_view>,
                 std::allocator<std::pair<std::string_view, Reference*>>, true>
      referenceNamed;
  std::unordered_map<std::string, std::unique_ptr<Owned<DocumentComponent>>> documents;
  std::unique_ptr<ZOTFrmEditor> editor;
  std::uint64_t structureVersion = 1;
  std::uint64_t preorderVersion = 0;
};

inline Model& Instance::Impl::model() const { return *reference->impl().model; }

// Reads the instance's own flag, not its extras: every call of every instance passes
// here.
inline bool InstanceComponent::EnterOn(Call call) {
  if (data_->countsCalls) ++(*data_->extras->calls)[static_cast<std::size_t>(call)];
  return Enter(call);
}

// A walk over a reference's feature and instances, shaped by one WalkShape.
class InstanceWalk final : public ZOTSpecIterator {
 public:
  InstanceWalk(ZOTBaseUnknown* first, std::shared_ptr<const InstanceList> instances,
               const WalkShape& shape);
  HRESULT NextElement(ZOTBaseUnknown_var& element) override;

 private:
  ZOTBaseUnknown_var first_;
  std::shared_ptr<const InstanceList> instances_;
  std::size_t kept_ = 0;
  std::size_t total_ = 0;  // elements after the first
  std::size_t next_ = 0;   // 0: the first element is next
  bool empty_ = false;
};

}  // namespace zot::host
