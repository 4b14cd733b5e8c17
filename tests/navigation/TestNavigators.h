// Fixtures for the navigator tests: a product whose child listing the test controls,
// a component without the product interface, and a navigator that records every
// protocol call it receives.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ProdNav.h"
#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTListValZOTBaseUnknown_var.h"

namespace zot::test {

// Releases a component's last reference instead of deleting it outright.
struct ReleaseComponent {
  void operator()(ZOTBaseUnknown* component) const { component->Release(); }
};
template <class T>
using ComponentPtr = std::unique_ptr<T, ReleaseComponent>;

// A component that answers only for the base interface.
class PlainComponent : public ZOTBaseUnknown {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    *out = nullptr;
    if (iid != ZOTBaseUnknown::ClassId()) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<ZOTBaseUnknown*>(this);
    return S_OK;
  }
  using ZOTBaseUnknown::QueryInterface;
};

// A product that lists the children it is given, or a null list.
class FakeProduct : public ZOTIProduct {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    *out = nullptr;
    if (iid == ZOTIProduct::ClassId()) {
      *out = static_cast<ZOTIProduct*>(this);
    } else if (iid == ZOTBaseUnknown::ClassId()) {
      *out = static_cast<ZOTBaseUnknown*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  using ZOTBaseUnknown::QueryInterface;

  ZOTListValZOTBaseUnknown_var* ListChildProducts(const char* interfaceName) override {
    ++listings;
    askedInterface = interfaceName ? interfaceName : "";
    if (listsNull) return nullptr;
    auto list = std::make_unique<ZOTListValZOTBaseUnknown_var>();
    for (const ZOTBaseUnknown_var& child : children) list->Append(child);
    return list.release();
  }
  int HasRepresentation(int) override { return 0; }
  ZOTIProduct_var GetDefiningProduct() override { return nullptr; }
  ZOTIProduct_var ResolveInstance(ZOTIProduct_var& product) override { return product; }

  bool listsNull = false;
  std::vector<ZOTBaseUnknown_var> children;  // listed in this order; null elements allowed
  int listings = 0;
  std::string askedInterface;
};

// A new product with no children; the handle holds its only reference.
inline std::pair<ZOTIProduct_var, FakeProduct*> MakeProduct() {
  auto* product = new FakeProduct;
  ZOTIProduct_var handle;
  handle.Attach(product);
  return {std::move(handle), product};
}

// The protocol calls of every RecordingNavigator sharing it, as "<name>.<operation>".
struct CallLog {
  std::vector<std::string> calls;
  std::vector<ZOTIProduct*> children;  // the product each CreateChild received
};

// A navigator from another module's point of view: it implements the pure
// operations and can replace the results of the two protocol stages.
class RecordingNavigator : public ProdNav {
 public:
  RecordingNavigator(ZOTIProduct_var& product, std::string name, CallLog& log)
      : ProdNav(product), name_(std::move(name)), log_(log) {}

  // Set: CreateChildren and CheckConsistency give these instead of the base's answer.
  std::optional<unsigned char> childrenResult;
  std::optional<unsigned char> consistencyResult;
  // What BuildInformation returns.
  ProdNav* built = nullptr;

  unsigned char CreateChildren() override {
    Record("CreateChildren");
    return childrenResult ? *childrenResult : ProdNav::CreateChildren();
  }
  ProdNav* CreateChild(ZOTIProduct_var& child) override {
    Record("CreateChild");
    log_.children.push_back(child.get());
    return nullptr;
  }
  ProdNav* BuildInformation() override {
    Record("BuildInformation");
    return built;
  }
  unsigned char CheckConsistency() override {
    Record("CheckConsistency");
    return consistencyResult ? *consistencyResult : ProdNav::CheckConsistency();
  }
  void Initialize() override { Record("Initialize"); }

 private:
  void Record(const char* operation) { log_.calls.push_back(name_ + "." + operation); }

  std::string name_;
  CallLog& log_;
};

inline ComponentPtr<RecordingNavigator> MakeNavigator(ZOTIProduct_var& product,
                                                      const std::string& name, CallLog& log) {
  return ComponentPtr<RecordingNavigator>(new RecordingNavigator(product, name, log));
}

}  // namespace zot::test
