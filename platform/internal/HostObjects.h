// What every host's components share: the exact-class test by which a host knows its
// own objects, and the counted answer of a query by interface identifier.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "ZOTBaseUnknown.h"
#include "host/Instrumentation.h"

namespace zot::platform {

// p as a T when the object it points into is a T, else null (null too for null). T is
// a final class of a host, so one comparison of the object's type settles it, where
// dynamic_cast would search the class hierarchy on every call.
template <class T, class P>
T* ExactCast(P* p) {
  static_assert(std::is_final_v<T>, "an object of a final class is exactly that class");
  if (!p || typeid(*p) != typeid(T)) return nullptr;
  return static_cast<T*>(p);
}

template <class I>
bool Is(const GUID& iid) {
  return iid == I::ClassId();
}

// Counts the query and answers it with p (one reference added) or no interface.
inline HRESULT Answer(ZOTBaseUnknown* p, void** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (host::Enter(host::Call::QueryInterface)) return E_FAIL;
  if (!p) return E_NOINTERFACE;
  p->AddRef();
  *out = p;
  return S_OK;
}

}  // namespace zot::platform
