// A navigator as another module would derive it: one child navigator per listed
// child, each built at once by the same protocol, so that CreateInformation on a
// root walks the whole product tree.
#pragma once

#include <memory>
#include <vector>

#include "ProdNav.h"
#include "ZOTHandle.h"
#include "ZOTIProduct.h"

namespace zot {

class TreeNavigator : public ProdNav {
 public:
  explicit TreeNavigator(ZOTIProduct_var& product) : ProdNav(product) {}
  ~TreeNavigator() override {
    for (ProdNav* child : children_) child->Release();
  }

  // Navigators made, this one and all below it.
  std::size_t Count() const {
    std::size_t count = 1;
    for (ProdNav* child : children_) count += static_cast<TreeNavigator*>(child)->Count();
    return count;
  }

  ProdNav* CreateChild(ZOTIProduct_var& child) override {
    children_.reserve(children_.size() + 1);
    auto* navigator = new TreeNavigator(child);
    children_.push_back(navigator);
    navigator->CreateInformation();
    return navigator;
  }
  ProdNav* BuildInformation() override { return this; }

 private:
  std::vector<ProdNav*> children_;  // one reference each
};

// Releases a navigator's reference.
struct ReleaseNavigator {
  void operator()(ProdNav* navigator) const { navigator->Release(); }
};
using NavigatorPtr = std::unique_ptr<TreeNavigator, ReleaseNavigator>;

}  // namespace zot
