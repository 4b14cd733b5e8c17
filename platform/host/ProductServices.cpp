// The product services that are not reached through an interface: the two instance
// walks and the representation-bag feature, answered from the host's model. They are
// the in-memory host's table, which also answers null and foreign objects.
#include "ProductHost.h"
#include "ZOTPlatformError.h"
#include "host/HostModel.h"
#include "host/Instrumentation.h"

using zot::host::BagComponent;
using zot::host::Call;
using zot::host::Enter;
using zot::host::InstanceComponent;
using zot::host::InstanceWalk;
using zot::host::ReferenceComponent;

namespace {

// The walk of r shaped by shape; null when the shape says there is none.
ZOTSpecIterator* MakeWalk(ReferenceComponent& reference, const zot::host::WalkShape& shape) {
  if (shape.null) return nullptr;
  zot::host::Reference::Impl& r = reference.data();
  ZOTBaseUnknown* first = r.Answers().definingFeatureMissing ? nullptr : reference.Identity();
  return new InstanceWalk(first, r.model->InstancesOf(r), shape);
}

HRESULT GetAllInstances(ZOTISpecObject* feature, ZOTSpecIterator*& iterator) {
  iterator = nullptr;
  if (Enter(Call::GetAllInstances)) return E_FAIL;
  // Only a reference's defining feature has instances.
  auto* reference = zot::host::ExactCast<ReferenceComponent>(feature);
  if (!reference) return E_FAIL;
  const zot::host::ReferenceExtras& answers = reference->data().Answers();
  HRESULT rc = answers.getAllInstancesResult;
  if (rc < 0) return rc;
  iterator = MakeWalk(*reference, answers.featureWalk);
  return rc;
}

void GetProdListOfAllInstances(ZOTIProduct_var& product, ZOTSpecIterator*& iterator) {
  iterator = nullptr;
  if (Enter(Call::GetProdListOfAllInstances)) return;
  // Only a reference product has instances; an instance itself gives none.
  auto* reference = zot::host::ExactCast<ReferenceComponent>(product.get());
  if (!reference) return;
  iterator = MakeWalk(*reference, reference->data().Answers().productWalk);
}

ZOTBaseUnknown_var BagRepFeature(ZOTISpecAttrAccess_var& product, ZOTRepMode /*mode*/,
                                 unsigned char /*create*/, unsigned char /*update*/,
                                 int /*options*/) {
  auto* instance = zot::host::ExactCast<InstanceComponent>(product.get());
  if (instance ? instance->EnterOn(Call::GetBagRepFeature) : Enter(Call::GetBagRepFeature))
    return nullptr;
  if (product == nullptr) ZOTThrowErrorNullVar();
  if (!instance || !instance->data().extras) return nullptr;
  BagComponent* bag = instance->data().extras->bag.get();
  return bag ? ZOTBaseUnknown_var(bag->Identity()) : nullptr;
}

// Claims nothing: the in-memory host is asked when no other host claims an object.
bool OwnsNothing(const ZOTBaseUnknown* /*p*/) { return false; }

}  // namespace

namespace zot::host {
const platform::ProductHost kMemoryHost = {&OwnsNothing, &GetAllInstances,
                                           &GetProdListOfAllInstances, &BagRepFeature};
}  // namespace zot::host
