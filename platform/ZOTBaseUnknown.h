// The component base: intrusive reference counting, interface queries and the
// dispatch operations every component carries.
//
// The virtual operations are declared in a fixed order. Classes derived in other
// modules (navigators among them) are compiled against this order, so it is part of
// the binary interface: never reorder, insert or remove a virtual operation here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZOTTypes.h"

class ZOTBaseUnknown {
 public:
  enum ComponentState {
    ComponentStateUndefined = 0,
    ComponentStateCreated = 1,
    ComponentStateLive = 2,
    ComponentStateDeleted = 3
  };

  // A new component carries one reference, owned by whoever made it.
  ZOTBaseUnknown();
  ZOTBaseUnknown(const ZOTBaseUnknown&) = delete;
  ZOTBaseUnknown& operator=(const ZOTBaseUnknown&) = delete;

  // Identifier of the base interface itself.
  static const GUID& ClassId();

  // On success (result >= 0) *out receives the interface with one reference that the
  // caller releases; on failure *out is null.
  virtual HRESULT QueryInterface(const GUID& iid, void** out);
  virtual std::uint32_t AddRef();
  // Deletes the component when the last reference goes.
  virtual std::uint32_t Release();
  virtual HRESULT GetTypeInfoCount(unsigned int* count);
  virtual HRESULT GetTypeInfo(unsigned int index, unsigned long locale, ITypeInfo** info);
  virtual HRESULT GetIDsOfNames(const GUID& iid, unsigned short** names, unsigned int count,
                                unsigned long locale, long* ids);
  virtual HRESULT Invoke(long id, const GUID& iid, unsigned long locale, unsigned short flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         unsigned int* argError);
  // Query by interface name; no reference is handed out.
  virtual ZOTBaseUnknown* QueryInterface(const char* interfaceName) const;
  virtual ~ZOTBaseUnknown();
  virtual ZOTMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* className) const;
  virtual ZOTBaseUnknown* GetImpl(int flag = 0) const;
  virtual ZOTBaseUnknown* SetImpl(ZOTBaseUnknown* impl);
  virtual int IsNull() const;
  virtual int IsEqual(const ZOTBaseUnknown* other) const;
  virtual HRESULT ChangeComponentState(ComponentState from, ComponentState to,
                                       const ZOTSysChangeComponentStateContext* context);

  // Components are allocated and freed by the platform's own allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

 protected:
  std::uint32_t RefCount() const { return refCount_; }

 private:
  std::uint32_t refCount_ = 1;
};
