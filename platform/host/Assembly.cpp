// The assembly builder and the model behind it: instances, references, their cached
// instance lists, documents and the current editor.
#include "host/Assembly.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ZOTPathElement.h"
#include "host/HostModel.h"

namespace zot::host {
namespace {

// The model whose editor is installed as the current one, if any.
Model* g_editorOwner = nullptr;

}  // namespace

// Identity columns followed by the shift: Translation(5, 0, 0) maps (1, 2, 3) to (6, 2, 3).
ZOTMathTransformation Translation(double x, double y, double z) {
  double c[ZOTMathTransformation::kCoefCount] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
  return ZOTMathTransformation(c);
}

// Rotates by angle, in radians, about an axis through the origin. The axis may have any non-zero
// length: (0, 0, 2) with a quarter turn is scaled to (0, 0, 1), giving cs = 0 and sn = 1, so (1,
// 0, 0) maps to (0, 1, 0).
ZOTMathTransformation Rotation(double x, double y, double z, double angle) {
  double n = std::sqrt(x * x + y * y + z * z);
  // A zero vector has no direction, and dividing by its length would fill the matrix with NaN.
  if (n == 0) throw std::invalid_argument("Rotation: zero axis");
  x /= n;
  y /= n;
  z /= n;
  double cs = std::cos(angle), sn = std::sin(angle), t = 1 - cs;
  // Rodrigues' formula; coefficient 3*j + i is row i, column j.
  double m[3][3] = {{cs + t * x * x, t * x * y - sn * z, t * x * z + sn * y},
                    {t * x * y + sn * z, cs + t * y * y, t * y * z - sn * x},
                    {t * x * z - sn * y, t * y * z + sn * x, cs + t * z * z}};
  double c[ZOTMathTransformation::kCoefCount] = {};
  // m is laid out by rows, the coefficients by columns, so m[1][0] lands in c[1].
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[3 * j + i] = m[i][j];
  return ZOTMathTransformation(c);
}

ZOTMathTransformation FromCoefficients(const std::vector<double>& coef12) {
  // The constructor reads twelve doubles through a bare pointer, so a shorter vector would be read
  // past its end.
  if (coef12.size() != ZOTMathTransformation::kCoefCount)
    throw std::invalid_argument("FromCoefficients: 12 coefficients expected");
  return ZOTMathTransformation(coef12.data());
}

// --- model ---

// With each hash kept beside its key a fuller index stays fast to probe, and a million
// references fit in 2^21 slots instead of 2^22.
Model::Model() { referenceNamed.max_load_factor(0.8f); }

Model::~Model() {
  // The editor takes itself out of the current one when destroyed; another host's
  // editor installed since stays.
  if (g_editorOwner == this) g_editorOwner = nullptr;
  editor.reset();
  // Instances hold references on their own components only; children go first.
  // References go in creation order, which is the order of their memory.
  while (!instances.empty()) instances.pop_back();
  referenceNamed.clear();
  references.clear();
  documents.clear();
}

// Returns the instances of r in pre-order of the tree, rebuilding the cached list only when
// structureVersion has moved on. A rebuild makes a new list rather than changing the old one, so a
// caller still holding the earlier pointer keeps a stable snapshot.
std::shared_ptr<const InstanceList> Model::InstancesOf(Reference::Impl& r) {
  if (r.instances && r.listVersion == structureVersion) return r.instances;
  // The numbering covers the whole tree and serves every reference, so one structural change costs
  // one renumbering however many lists are rebuilt after it.
  if (preorderVersion != structureVersion) NumberPreorder();
  auto list = std::make_shared<InstanceList>();
  list->reserve(r.instanceCount);
  for (Instance* i = r.firstInstance; i; i = i->impl().nextOfReference) list->push_back(i);
  // The chain gives creation order, which can differ. Creating root, A, B and then A1 under A
  // numbers them root 0, A 1, A1 2, B 3, so a reference used by B and A1 has them chained as B, A1
  // and needs the sort.
  auto before = [](Instance* x, Instance* y) { return x->impl().preorder < y->impl().preorder; };
  // Built depth-first, creation order is pre-order already.
  if (!std::is_sorted(list->begin(), list->end(), before))
    std::sort(list->begin(), list->end(), before);
  r.instances = std::move(list);
  r.listVersion = structureVersion;
  return r.instances;
}

void Model::NumberPreorder() {
  // Iterative: deep chains must not exhaust the stack.
  std::size_t next = 0;
  std::vector<Instance*> stack;
  // The front instance is the root, since Assembly::Root accepts only an empty model and children
  // are made from existing instances.
  if (!instances.empty()) stack.push_back(&instances.front());
  while (!stack.empty()) {
    Instance::Impl& d = stack.back()->impl();
    stack.pop_back();
    d.preorder = next++;
    // Pushed in reverse so that the first child is popped first and its whole subtree is numbered
    // before the next sibling.
    for (auto it = d.children.rbegin(); it != d.children.rend(); ++it) stack.push_back(*it);
  }
  preorderVersion = structureVersion;
}

DocumentComponent* Model::DocumentNamed(const std::string& storageName) {
  auto it = documents.find(storageName);
  if (it == documents.end()) {
    // The holder first, so that a failed allocation of the document leaks nothing.
    auto owned = std::make_unique<Owned<DocumentComponent>>();
    owned->p = new DocumentComponent(storageName);
    it = documents.emplace(storageName, std::move(owned)).first;
  }
  return it->second->get();
}

// Replaces this model's editor; null leaves no current editor. The order matters: the new editor
// becomes current before the assignment destroys the old one, so the current pointer does not
// refer to a destroyed editor, and next is tested before the move empties it.
void Model::InstallEditor(std::unique_ptr<ZOTFrmEditor> next) {
  ZOTFrmEditor::SetCurrentEditor(next.get());
  g_editorOwner = next ? this : nullptr;
  editor = std::move(next);
}

// --- Instance ---

Instance::Instance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Instance::~Instance() = default;

namespace {

// Creates an instance with its component and enters it in the chain of its reference. The parent
// is only stored here; adding the instance to the parent's children is left to the caller, as
// Instance::Child does.
Instance& MakeInstance(Model& model, Instance* parent, const std::string& name,
                       Reference& reference) {
  auto impl = std::make_unique<Instance::Impl>();
  impl->parent = parent;
  impl->reference = &reference;
  impl->name = name;
  // Kept because impl is moved into the instance next; the data itself stays at the same address.
  Instance::Impl* data = impl.get();
  Instance& instance = model.instances.emplace_back(std::move(impl));
  data->component.p = new InstanceComponent(data);
  // The chain grows at its tail: an empty one sets firstInstance, otherwise the last instance gets
  // the link, so the chain keeps creation order.
  Reference::Impl& r = reference.impl();
  (r.lastInstance ? r.lastInstance->impl().nextOfReference : r.firstInstance) = &instance;
  r.lastInstance = &instance;
  ++r.instanceCount;
  // Makes the pre-order numbering and the cached instance lists stale; InstancesOf rebuilds them
  // on demand.
  ++model.structureVersion;
  return instance;
}

// Finds the reference of that name or creates it, so instances that name the same reference share
// it.
Reference& ReferenceIn(Model& model, const std::string& name) {
  auto it = model.referenceNamed.find(name);
  if (it != model.referenceNamed.end()) return *it->second;
  auto impl = std::make_unique<Reference::Impl>();
  impl->model = &model;
  impl->name = name;
  Reference::Impl* data = impl.get();
  data->component.p = new ReferenceComponent(data);
  Reference& reference = model.references.emplace_back(std::move(impl));
  // The key views the name the reference keeps.
  try {
    model.referenceNamed.emplace(data->name, &reference);
  } catch (...) {
    // The new reference is the last element. Leaving it without an index entry would make the next
    // request for the name create a second one.
    model.references.pop_back();
    throw;
  }
  return reference;
}

}  // namespace

// Adds a child under this instance. With an empty reference name the child's own name serves:
// Child("Bolt", "") uses reference Bolt, and Child("Bolt.2", "Bolt") then shares it.
Instance& Instance::Child(const std::string& name, const std::string& reference) {
  Model& model = impl_->model();
  const std::string& refName = reference.empty() ? name : reference;
  Reference& r = ReferenceIn(model, refName);
  // Room first, so that appending cannot fail once the child exists.
  std::vector<Instance*>& children = impl_->children;
  // Room grows 2, 4, 8 and so on. Reserving just one more each time could reallocate on every
  // child and make wide levels quadratic.
  if (children.size() == children.capacity())
    children.reserve(children.empty() ? 2 : 2 * children.size());
  Instance& child = MakeInstance(model, this, name, r);
  impl_->children.push_back(&child);
  return child;
}

// 1 is the value of ZOTNoShowAttr.
Instance& Instance::Hidden() { return ShowAttr(1); }
Instance& Instance::ShowAttr(int value) {
  impl_->showAttr = value;
  return *this;
}
Instance& Instance::GetPropertiesResult(HRESULT rc) {
  impl_->Extras().getPropertiesResult = rc;
  return *this;
}
Instance& Instance::GetShowAttrResult(HRESULT rc) {
  impl_->Extras().getShowAttrResult = rc;
  return *this;
}
Instance& Instance::Placement(const ZOTMathTransformation& placement) {
  impl_->Extras().placement = placement;
  return *this;
}
// Also cancels an earlier NoPersistentObject, so the later of the two calls decides.
Instance& Instance::Identifier(const std::string& bytes) {
  InstanceExtras& x = impl_->Extras();
  x.identifier = bytes;
  x.noPersistentObject = false;
  return *this;
}
Instance& Instance::NoPersistentObject() {
  impl_->Extras().noPersistentObject = true;
  return *this;
}
// Instances given the same storage name share one document component, since the model looks it up
// by name.
Instance& Instance::Document(const std::string& storageName) {
  InstanceExtras& x = impl_->Extras();
  x.documentMode = InstanceExtras::DocumentMode::Named;
  x.document = impl_->model().DocumentNamed(storageName);
  return *this;
}
Instance& Instance::NoDocument() {
  InstanceExtras& x = impl_->Extras();
  x.documentMode = InstanceExtras::DocumentMode::None;
  x.document = nullptr;
  return *this;
}
Instance& Instance::Component(std::int32_t value) {
  impl_->Extras().component = value;
  return *this;
}
Instance& Instance::Position(std::int32_t value) {
  InstanceExtras& x = impl_->Extras();
  Owned<BagComponent> bag(new BagComponent(value));
  // The swap installs the new bag and leaves the previous one to the local holder, which goes out
  // of scope on return.
  std::swap(x.bag.p, bag.p);
  return *this;
}
// Replaces the documents but keeps odd answers set earlier, such as ListDocumentsResult, so those
// calls may come before or after this one. The answers are copied before the swap, while current
// still holds the old representation.
Instance& Instance::Representation(std::vector<DocumentSpec> documents) {
  Owned<RepresentationComponent> rep(new RepresentationComponent(documents));
  Owned<RepresentationComponent>& current = impl_->representation;
  if (current.get()) rep.p->answers = current.get()->answers;
  std::swap(current.p, rep.p);
  return *this;
}
Instance& Instance::HasRepresentationAnswer(int answer) {
  impl_->Extras().hasRepresentationAnswer = answer;
  return *this;
}

namespace {
// The representation an odd answer applies to; made empty when none was set.
RepresentationAnswers& AnswersOf(Instance::Impl& d) {
  if (!d.representation.get()) d.representation.p = new RepresentationComponent({});
  return d.representation.get()->answers;
}
}  // namespace

Instance& Instance::RepresentationMissing() {
  impl_->Extras().representationMissing = true;
  return *this;
}
Instance& Instance::ListDocumentsResult(HRESULT rc) {
  AnswersOf(*impl_).listResult = rc;
  return *this;
}
Instance& Instance::DocumentListNull() {
  AnswersOf(*impl_).documentListNull = true;
  return *this;
}
Instance& Instance::TypeNameListNull() {
  AnswersOf(*impl_).typeNameListNull = true;
  return *this;
}
Instance& Instance::TypeNamesShorter(int drop) {
  AnswersOf(*impl_).typeNamesDropped = drop;
  return *this;
}
Instance& Instance::ListingNull() {
  impl_->Extras().listingNull = true;
  return *this;
}
// Several calls add up: each sets its bits in the mask and leaves the others as they are.
Instance& Instance::Without(Interface iface) {
  impl_->disabled |= static_cast<std::uint16_t>(iface);
  return *this;
}

// Starts counting calls on this instance, from zero because make_unique value-initialises the
// array. Calling it again keeps the counts gathered so far.
Instance& Instance::CountCalls() {
  InstanceExtras& x = impl_->Extras();
  if (!x.calls) x.calls = std::make_unique<std::array<std::uint64_t, kCallCount>>();
  impl_->countsCalls = true;
  return *this;
}

// Requires an earlier CountCalls and throws std::logic_error otherwise. The extras themselves may
// be absent, so they are checked before the counters.
std::uint64_t Instance::CallCount(Call call) const {
  const InstanceExtras* x = impl_->extras.get();
  if (!x || !x->calls) throw std::logic_error("Instance::CallCount: CountCalls() was not called");
  return (*x->calls)[static_cast<std::size_t>(call)];
}

const std::string& Instance::name() const { return impl_->name; }
Instance* Instance::parent() const { return impl_->parent; }
const std::vector<Instance*>& Instance::children() const { return impl_->children; }
Reference& Instance::reference() const { return *impl_->reference; }
// Null when the instance does not offer the product interface; RootProduct then wraps that null in
// its handle.
ZOTIProduct* Instance::product() const {
  return impl_->Offers(Interface::Product) ? impl_->component.get()->Product() : nullptr;
}
ZOTBaseUnknown* Instance::component() const { return impl_->component.get()->Identity(); }

// --- Reference ---

Reference::Reference(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reference::~Reference() = default;

const std::string& Reference::name() const { return impl_->name; }
ZOTIProduct* Reference::product() const { return impl_->component.get()->Product(); }
// Returns a copy of the cached list, so instances added later do not appear in it.
std::vector<Instance*> Reference::Instances() const { return *impl_->model->InstancesOf(*impl_); }

// The product walk and the feature walk keep separate settings, so changing one leaves the other
// as it was.
Reference& Reference::ProductWalkNull() {
  impl_->Extras().productWalk.null = true;
  return *this;
}
Reference& Reference::ProductWalkEmpty() {
  impl_->Extras().productWalk.empty = true;
  return *this;
}
Reference& Reference::ProductWalkKeep(int keep) {
  impl_->Extras().productWalk.keep = keep;
  return *this;
}
Reference& Reference::ProductWalkExtra(int extra) {
  impl_->Extras().productWalk.extra = extra;
  return *this;
}
Reference& Reference::FeatureWalkNull() {
  impl_->Extras().featureWalk.null = true;
  return *this;
}
Reference& Reference::FeatureWalkEmpty() {
  impl_->Extras().featureWalk.empty = true;
  return *this;
}
Reference& Reference::FeatureWalkKeep(int keep) {
  impl_->Extras().featureWalk.keep = keep;
  return *this;
}
Reference& Reference::FeatureWalkExtra(int extra) {
  impl_->Extras().featureWalk.extra = extra;
  return *this;
}
Reference& Reference::GetAllInstancesResult(HRESULT rc) {
  impl_->Extras().getAllInstancesResult = rc;
  return *this;
}
Reference& Reference::DefiningFeatureMissing() {
  impl_->Extras().definingFeatureMissing = true;
  return *this;
}
Reference& Reference::DefiningFeatureWithoutInterface() {
  impl_->Extras().definingFeatureWithoutInterface = true;
  return *this;
}
Reference& Reference::DefiningProductNull() {
  impl_->Extras().definingProductNull = true;
  return *this;
}

// --- Assembly ---

struct Assembly::Impl {
  Model model;
};

Assembly::Assembly() : impl_(std::make_unique<Impl>()) {}
Assembly::~Assembly() = default;

// Creates the one instance without a parent. It must come before any other instance and throws
// when called twice; an empty reference name falls back to name, as in Child.
Instance& Assembly::Root(const std::string& name, const std::string& reference) {
  Model& model = impl_->model;
  if (!model.instances.empty()) throw std::logic_error("Assembly::Root: the root exists already");
  const std::string& refName = reference.empty() ? name : reference;
  // The root's document exists from the start: no call on the model creates a component
  // that outlives it, so live counts balance over every use.
  model.DocumentNamed("");
  return MakeInstance(model, nullptr, name, ReferenceIn(model, refName));
}

Instance& Assembly::root() const {
  if (impl_->model.instances.empty()) throw std::logic_error("Assembly::root: no root yet");
  return impl_->model.instances.front();
}

ZOTIProduct_var Assembly::RootProduct() const { return ZOTIProduct_var(root().product()); }

Reference& Assembly::GetReference(const std::string& name) {
  return ReferenceIn(impl_->model, name);
}

// Follows names down from the root, whose own name must be path[0]; an empty path, an empty model
// or a missing name gives null. Among siblings of equal name the first one is taken, without
// backtracking: if only the second of two children A holds B, the path root, A, B finds nothing.
Instance* Assembly::Find(const std::vector<std::string>& path) const {
  Model& model = impl_->model;
  if (path.empty() || model.instances.empty()) return nullptr;
  Instance* at = &model.instances.front();
  if (at->name() != path.front()) return nullptr;
  for (std::size_t i = 1; i < path.size(); ++i) {
    Instance* next = nullptr;
    for (Instance* child : at->children())
      if (child->name() == path[i]) {
        next = child;
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

std::size_t Assembly::InstanceCount() const { return impl_->model.instances.size(); }

namespace {
std::unique_ptr<ZOTFrmEditor> EditorOn(std::vector<ZOTBaseUnknown_var> components) {
  return std::make_unique<ZOTFrmEditor>(std::make_unique<ZOTPathElement>(std::move(components)));
}
}  // namespace

// Resolves names as Find does, but keeps each instance on the way and throws at the first name not
// found. The editor is replaced only after the whole path is resolved, so a wrong name leaves it
// unchanged.
void Assembly::SetActive(const std::vector<std::string>& path) {
  std::vector<Instance*> instances;
  instances.reserve(path.size());
  Model& model = impl_->model;
  for (std::size_t i = 0; i < path.size(); ++i) {
    Instance* next = nullptr;
    if (i == 0) {
      if (!model.instances.empty() && model.instances.front().name() == path[0])
        next = &model.instances.front();
    } else {
      // instances.back() is the parent found in the previous round, which exists for any i above
      // 0.
      for (Instance* child : instances.back()->children())
        if (child->name() == path[i]) {
          next = child;
          break;
        }
    }
    if (!next) throw std::invalid_argument("no instance named \"" + path[i] + "\" on the path");
    instances.push_back(next);
  }
  SetActive(instances);
}

void Assembly::SetActive(std::initializer_list<std::string> path) {
  // The explicit vector selects the overload taking names; passing path on as it is would call
  // this function again.
  SetActive(std::vector<std::string>(path));
}

// Takes the instances in the given order, root first, without checking that each is the parent of
// the next. A null entry throws before the editor is touched.
void Assembly::SetActive(const std::vector<Instance*>& path) {
  std::vector<ZOTBaseUnknown_var> components;
  components.reserve(path.size());
  for (Instance* i : path) {
    if (!i) throw std::invalid_argument("SetActive: null instance on the path");
    components.emplace_back(i->component());
  }
  impl_->model.InstallEditor(EditorOn(std::move(components)));
}

void Assembly::ClearEditor() { impl_->model.InstallEditor(nullptr); }

// Differs from its neighbours: ClearEditor leaves no current editor, this one installs an editor
// with a null path, and SetActive with an empty path installs an editor whose path has no
// elements.
void Assembly::EditorWithoutPath() {
  impl_->model.InstallEditor(std::make_unique<ZOTFrmEditor>(nullptr));
}

// Installs a path of one component, taken as given without looking it up in the model. Null yields
// an empty path rather than a path with a null entry.
void Assembly::ActiveComponent(ZOTBaseUnknown* component) {
  std::vector<ZOTBaseUnknown_var> components;
  if (component) components.emplace_back(component);
  impl_->model.InstallEditor(EditorOn(std::move(components)));
}

}  // namespace zot::host
