/*
 * Implements the component base by tying each object's life to its reference count and mirroring
 * every count change in the shared g_state.live totals. Construction adds one component and one
 * reference, AddRef and Release move both counts together, and the destructor subtracts whatever
 * the object still holds. The dispatch, naming and state operations are defaults that derived
 * classes override.
 */
#include "ZOTBaseUnknown.h"

#include <new>

#include "MetaClassRegistry.h"
#include "ZOTPlatformError.h"
#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTBaseUnknown::ZOTBaseUnknown() {
  ++g_state.live.components;
  ++g_state.live.references;
}

// A component deleted directly still holds its count: take it out of the total.
ZOTBaseUnknown::~ZOTBaseUnknown() {
  --g_state.live.components;
  g_state.live.references -= refCount_;
}

// The null test comes after Enter, so a call with a null out passes through Enter too.
HRESULT ZOTBaseUnknown::QueryInterface(const GUID& iid, void** out) {
  const bool negative = zot::host::Enter(zot::host::Call::QueryInterface);
  if (!out) return E_FAIL;
  *out = nullptr;
  if (negative) return E_FAIL;
  // ClassId() is static and binds to ZOTBaseUnknown here, so a derived class must override this
  // method to answer for its own identifier.
  if (iid != ClassId()) return E_NOINTERFACE;
  AddRef();
  *out = this;
  return S_OK;
}

std::uint32_t ZOTBaseUnknown::AddRef() {
  ++g_state.live.references;
  return ++refCount_;
}

std::uint32_t ZOTBaseUnknown::Release() {
  --g_state.live.references;
  // The count is copied because delete this ends the life of refCount_. After the last Release the
  // destructor subtracts 0, since the total was already lowered above.
  const std::uint32_t remaining = --refCount_;
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT ZOTBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (count) *count = 0;
  return E_FAIL;
}

HRESULT ZOTBaseUnknown::GetTypeInfo(unsigned int, unsigned long, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_FAIL;
}

HRESULT ZOTBaseUnknown::GetIDsOfNames(const GUID&, unsigned short**, unsigned int, unsigned long,
                                      long*) {
  return E_FAIL;
}

HRESULT ZOTBaseUnknown::Invoke(long, const GUID&, unsigned long, unsigned short, DISPPARAMS*,
                               VARIANT*, EXCEPINFO*, unsigned int*) {
  return E_FAIL;
}

ZOTBaseUnknown* ZOTBaseUnknown::QueryInterface(const char*) const { return nullptr; }

ZOTMetaClass* ZOTBaseUnknown::GetMetaObject() const {
  return zot::platform::BaseUnknownMetaClass();
}

// Goes through the virtual GetMetaObject, so overriding that alone changes the name reported here
// and the answer of IsAKindOf.
const char* ZOTBaseUnknown::IsA() const { return GetMetaObject()->GetClassName(); }

int ZOTBaseUnknown::IsAKindOf(const char* className) const {
  return GetMetaObject()->IsAKindOf(className);
}

ZOTBaseUnknown* ZOTBaseUnknown::GetImpl(int) const { return nullptr; }

ZOTBaseUnknown* ZOTBaseUnknown::SetImpl(ZOTBaseUnknown*) { return nullptr; }

int ZOTBaseUnknown::IsNull() const { return 0; }

int ZOTBaseUnknown::IsEqual(const ZOTBaseUnknown* other) const { return other == this ? 1 : 0; }

HRESULT ZOTBaseUnknown::ChangeComponentState(ComponentState, ComponentState,
                                             const ZOTSysChangeComponentStateContext*) {
  return E_FAIL;
}

void* ZOTBaseUnknown::operator new(std::size_t size) {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    ZOTRaiseError("out of memory for a component");
  }
}

void ZOTBaseUnknown::operator delete(void* p) { ::operator delete(p); }
