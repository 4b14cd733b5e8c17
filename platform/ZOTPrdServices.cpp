// The free product services, each answered by the host that owns the object asked.
#include "ZOTPrdServices.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "ProductHost.h"
#include "ZOTIProduct.h"
#include "ZOTISpecAttrAccess.h"
#include "ZOTISpecObject.h"
#include "ZOTPlatformError.h"

namespace zot::platform {
namespace {

// A few hosts at most: a fixed table, constant-initialised, read without a lock. Hosts
// register from one thread before their objects are asked.
constexpr std::size_t kMaxHosts = 8;
std::array<const ProductHost*, kMaxHosts> g_hosts{};
std::atomic<std::size_t> g_hostCount{0};

}  // namespace

void RegisterProductHost(const ProductHost* host) {
  const std::size_t count = g_hostCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i)
    if (g_hosts[i] == host) return;
  if (count == kMaxHosts) ZOTRaiseError("RegisterProductHost: too many hosts");
  g_hosts[count] = host;
  g_hostCount.store(count + 1, std::memory_order_release);
}

const ProductHost& HostOf(const ZOTBaseUnknown* p) {
  if (p != nullptr) {
    const std::size_t count = g_hostCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i)
      if (g_hosts[i]->owns(p)) return *g_hosts[i];
  }
  return host::kMemoryHost;
}

}  // namespace zot::platform

using zot::platform::HostOf;

HRESULT ZOTPrdServices::GetAllInstances(ZOTISpecObject* feature, ZOTSpecIterator*& iterator) {
  return HostOf(feature).getAllInstances(feature, iterator);
}

void _GetProdListOfAllInstances(ZOTIProduct_var& product, ZOTSpecIterator*& iterator) {
  HostOf(product.get()).getProdListOfAllInstances(product, iterator);
}

ZOTBaseUnknown_var GetBagRepFeature(ZOTISpecAttrAccess_var& product, ZOTRepMode mode,
                                    unsigned char create, unsigned char update, int options) {
  return HostOf(product.get()).getBagRepFeature(product, mode, create, update, options);
}
