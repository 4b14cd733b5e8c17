#include "ProdNav.h"

#include <memory>

#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTMetaClass.h"
#include "ZOTRawCollPV.h"

namespace {

constexpr unsigned char kTrue = 1;
constexpr unsigned char kFalse = 0;

// The interface name under which the children are listed.
constexpr char kProductInterfaceName[] = "ZOTIProduct";

}  // namespace

// The typed cast: the product interface of whatever component product holds.
ProdNav::ProdNav(ZOTIProduct_var& product)
    : ZOTEventSubscriber(), _Product(static_cast<ZOTBaseUnknown*>(product.get())) {}

ProdNav::~ProdNav() {
  if (_Roots) _Roots->RemoveValue(this);
}

ZOTMetaClass* ProdNav::MetaObject() {
  if (!meta_object) {
    // The base meta-class is asked for only when the retrieval is made.
    ZOTMetaClass* base = ZOTEventSubscriber::MetaObject();
    meta_object = fct_RetrieveMetaObject("ProdNav", TypeOfClass_Implementation, base, "ZOTNull",
                                         "ProductStructure", static_cast<long>(sizeof(ProdNav)));
  }
  return meta_object;
}

const GUID& ProdNav::ClassId() { return MetaObject()->GetClassId(); }

const char* ProdNav::ClassName() { return MetaObject()->GetClassName(); }

ZOTMetaClass* ProdNav::GetMetaObject() const { return MetaObject(); }

const char* ProdNav::IsA() const { return ClassName(); }

int ProdNav::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }

ZOTBaseUnknown* ProdNav::CreateItself() { return nullptr; }

int ProdNav::AddRoot(ProdNav* navigator) {
  if (!_Roots) {
    _Roots = new ZOTRawCollPV(0);
  } else if (const int position = _Roots->Locate(navigator, 1); position != 0) {
    return position;
  }
  _Roots->Append(navigator);
  return _Roots->Size();
}

int ProdNav::RemoveRoot(ProdNav* navigator) {
  if (!_Roots) return 0;
  return _Roots->RemoveValue(navigator);
}

ProdNav* ProdNav::FindRoot(ZOTIProduct_var& product) {
  if (!_Roots) return nullptr;
  for (int i = 1; i <= _Roots->Size(); ++i) {
    auto* root = static_cast<ProdNav*>((*_Roots)[i]);
    if (root && root->_Product == product.get()) return root;
  }
  return nullptr;
}

ZOTIProduct_var& ProdNav::GetProduct() { return _Product; }

unsigned char ProdNav::CreateChildren() {
  if (_Product == nullptr) return kTrue;
  const std::unique_ptr<ZOTListValZOTBaseUnknown_var> children(
      _Product->ListChildProducts(kProductInterfaceName));
  if (!children) return kFalse;
  // The size is read before every pass: CreateChild runs in between.
  for (int i = 1; i <= children->Size(); ++i) {
    ZOTIProduct_var child((*children)[i]);
    CreateChild(child);
  }
  return kTrue;
}

unsigned char ProdNav::CheckConsistency() { return kTrue; }

void ProdNav::Initialize() {}

ProdNav* ProdNav::CreateInformation() {
  // Both stages always run, in this order; either one being true lets the build go on.
  const unsigned char childrenMade = CreateChildren();
  const unsigned char consistent = CheckConsistency();
  if (!childrenMade && !consistent) return nullptr;
  ProdNav* information = BuildInformation();
  if (!information) return nullptr;
  information->Initialize();
  return information;
}
