// The in-memory host: an assembly of product instances that offers the platform's
// product services, with a fluent builder for tests, tools and benchmarks.
//
//   zot::host::Assembly assembly;
//   auto& r = assembly.Root("R");
//   auto& a = r.Child("A").Placement(zot::host::Translation(1, 0, 0));
//   a.Child("C").Representation({{"ZOTPart", "abc"}});
//   r.Child("H").Hidden();
//   assembly.SetActive({"R", "A"});
//   ZOTIProduct_var product = assembly.RootProduct();
//
// Each instance is a component offering the interfaces the library asks for
// (product, product-representation, movable, linkable object, visual properties,
// feature and attribute access); any of them can be switched off. Instances with the
// same reference name instantiate the same reference product and are related in the
// instance walks, which deliver the reference's defining feature first and then every
// instance of that reference in the assembly's pre-order, hidden ones included.
//
// A reference product is also the defining feature its walks start with. Only a
// reference product has a product walk (_GetProdListOfAllInstances of an instance gives
// null), and only a defining feature has a feature walk (GetAllInstances of any other
// feature fails). A walk keeps the instance list it was made with.
//
// The Assembly owns every component it made; handles taken by callers keep a
// component's storage alive, but an Assembly must outlive all uses of its products.
// Components handed out per call (persistent objects, attribute keys) and every list
// and walk belong to the caller; nothing a call makes stays behind in the model.
// One Assembly at a time installs the current editor; destroying it removes its editor.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTMathTransformation.h"
#include "host/Instrumentation.h"

namespace zot::host {

// Interfaces of an instance component that can be switched off.
enum class Interface : std::uint32_t {
  Product = 1u << 0,
  ProductRep = 1u << 1,
  Movable = 1u << 2,
  LinkableObject = 1u << 3,
  VisProperties = 1u << 4,
  SpecObject = 1u << 5,
  SpecAttrAccess = 1u << 6,
};

// One document of a representation.
struct DocumentSpec {
  std::string type;          // its type name ("ZOTPart", "model", "VXDB", ...)
  std::string id;            // its identifier text
  bool hasDocId = true;      // false: the document lacks the identifier interface
  bool hasComponent = true;  // false: the list holds a null element for it
};

ZOTMathTransformation Translation(double x, double y, double z);
// Rotation by angle radians about the axis (x, y, z), which need not be unit length.
ZOTMathTransformation Rotation(double x, double y, double z, double angle);
ZOTMathTransformation FromCoefficients(const std::vector<double>& coef12);

class Assembly;
class Reference;

class Instance {
 public:
  // Appends a child instance and returns it. reference: the reference product it
  // instantiates (empty: its own name).
  Instance& Child(const std::string& name, const std::string& reference = {});

  // Visibility: shown by default. ShowAttr sets the raw attribute (0 shown, else hidden).
  Instance& Hidden();
  Instance& ShowAttr(int value);
  Instance& GetPropertiesResult(HRESULT rc);  // what GetProperties answers (default S_OK)
  Instance& GetShowAttrResult(HRESULT rc);    // what GetShowAttr answers (default S_OK)

  // The placement in the father's frame (identity by default). ComputePlacement
  // answers it for a null relative handle and raises the platform's error otherwise.
  Instance& Placement(const ZOTMathTransformation& placement);

  // Persistent object: identifier bytes default to the name.
  Instance& Identifier(const std::string& bytes);
  Instance& NoPersistentObject();
  // Owning document: defaults to the parent's; "" for the root.
  Instance& Document(const std::string& storageName);
  Instance& NoDocument();

  // "_Component" on the instance's feature, "_Position" on its representation bag
  // (GetBagRepFeature answers null for an instance without Position).
  Instance& Component(std::int32_t value);
  Instance& Position(std::int32_t value);

  // A representation with these documents, in order; HasRepresentation answers 1.
  Instance& Representation(std::vector<DocumentSpec> documents);
  Instance& HasRepresentationAnswer(int answer);
  // Odd answers of the representation: GetRepresentation leaving its handle null,
  // ListDocuments' result (the lists are handed out all the same), a null document or
  // type-name list, a type-name list with `drop` fewer elements than the document list.
  // Set before Representation(), they apply to the documents given later; set alone,
  // they apply to a representation without documents.
  Instance& RepresentationMissing();
  Instance& ListDocumentsResult(HRESULT rc);
  Instance& DocumentListNull();
  Instance& TypeNameListNull();
  Instance& TypeNamesShorter(int drop);

  // Child listing: a null list instead of the children (an empty one when they
  // are none, unless this is set). A child lacking the interface asked for is listed
  // as a null element.
  Instance& ListingNull();

  Instance& Without(Interface iface);

  // Counts, from now on, the platform calls made on this instance's component
  // (QueryInterface, its product services, GetBagRepFeature on it), faulted ones
  // included. CallCount raises std::logic_error unless counting was switched on, so
  // that a zero always means "never asked".
  Instance& CountCalls();
  std::uint64_t CallCount(Call call) const;

  const std::string& name() const;
  Instance* parent() const;
  const std::vector<Instance*>& children() const;
  Reference& reference() const;
  // The product interface of this component (held by the assembly, no reference
  // handed out); null when the product interface is switched off.
  ZOTIProduct* product() const;
  // The component's base pointer, as walks, paths and (while it offers the product
  // interface) listings give it; never null. Held by the assembly, no reference handed
  // out. Compare products through ZOTIProduct pointers: an upcast handle of another
  // interface points elsewhere.
  ZOTBaseUnknown* component() const;

  struct Impl;
  explicit Instance(std::unique_ptr<Impl> impl);
  ~Instance();
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A reference product: what related instances instantiate.
class Reference {
 public:
  const std::string& name() const;
  ZOTIProduct* product() const;
  // The instances of this reference in the assembly's pre-order.
  std::vector<Instance*> Instances() const;

  // Odd walks: no iterator at all, a walk that delivers nothing, a walk whose
  // instances (after the defining feature) are cut to `keep`, or that adds `extra`
  // copies of its last instance, GetAllInstances' result, and a defining feature
  // that is missing (the walks deliver a null first element) or lacks the feature
  // interface.
  Reference& ProductWalkNull();
  Reference& ProductWalkEmpty();
  Reference& ProductWalkKeep(int keep);
  Reference& ProductWalkExtra(int extra);
  Reference& FeatureWalkNull();
  Reference& FeatureWalkEmpty();
  Reference& FeatureWalkKeep(int keep);
  Reference& FeatureWalkExtra(int extra);
  Reference& GetAllInstancesResult(HRESULT rc);
  Reference& DefiningFeatureMissing();
  Reference& DefiningFeatureWithoutInterface();
  // GetDefiningProduct on instances of this reference answers null.
  Reference& DefiningProductNull();

  struct Impl;
  explicit Reference(std::unique_ptr<Impl> impl);
  ~Reference();
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class Assembly {
 public:
  Assembly();
  ~Assembly();
  Assembly(const Assembly&) = delete;
  Assembly& operator=(const Assembly&) = delete;

  // Creates the root instance (once; again raises std::logic_error).
  Instance& Root(const std::string& name, const std::string& reference = {});
  Instance& root() const;
  // A handle on the root's product interface.
  ZOTIProduct_var RootProduct() const;

  // The reference of that name, made on first use.
  Reference& GetReference(const std::string& name);

  // The instance at a path of names, root first; null when no instance has it.
  Instance* Find(const std::vector<std::string>& path) const;
  std::size_t InstanceCount() const;

  // Current editor: an active path of instance names, root first (raises
  // std::invalid_argument when it names nothing). ClearEditor: no current editor.
  // EditorWithoutPath: an editor whose GetActivePath gives null. ActiveComponent:
  // a path ending in an arbitrary component (null: a path yielding nothing).
  void SetActive(const std::vector<std::string>& path);
  // Takes brace lists of names: {"R", "A"} would otherwise also match the vector's
  // iterator-pair constructor.
  void SetActive(std::initializer_list<std::string> path);
  void SetActive(const std::vector<Instance*>& path);
  void ClearEditor();
  void EditorWithoutPath();
  void ActiveComponent(ZOTBaseUnknown* component);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zot::host
