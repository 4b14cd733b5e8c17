// Counted handles on components: ZOTBaseUnknown_var and every typed handle.
//
// One template serves every interface. A handle holds one reference on what it points
// to and gives it back when it is destroyed or reassigned. Building a handle on one
// interface from a component of another asks the component for the interface
// (the typed cast): the handle is null when the component lacks it.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "ZOTBaseUnknown.h"
#include "ZOTPlatformError.h"

template <class I>
class ZOTHandle {
 public:
  using Interface = I;

  ZOTHandle() noexcept = default;
  ZOTHandle(std::nullptr_t) noexcept {}
  // Takes a reference of its own on p.
  ZOTHandle(I* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  // Typed cast from a component of any interface.
  template <class J,
            class = std::enable_if_t<!std::is_same_v<J, I> && std::is_base_of_v<ZOTBaseUnknown, J>>>
  explicit ZOTHandle(J* component) : p_(Cast(component)) {}
  template <class J, class = std::enable_if_t<!std::is_same_v<J, I>>>
  explicit ZOTHandle(const ZOTHandle<J>& other) : p_(Cast(other.get())) {}

  ZOTHandle(const ZOTHandle& other) noexcept : ZOTHandle(other.p_) {}
  ZOTHandle(ZOTHandle&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ZOTHandle() { reset(); }

  ZOTHandle& operator=(const ZOTHandle& other) noexcept {
    ZOTHandle(other).swap(*this);
    return *this;
  }
  ZOTHandle& operator=(ZOTHandle&& other) noexcept {
    ZOTHandle(std::move(other)).swap(*this);
    return *this;
  }
  ZOTHandle& operator=(I* p) noexcept {
    ZOTHandle(p).swap(*this);
    return *this;
  }
  ZOTHandle& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Calling through a null handle raises the platform's null-handle error.
  I* operator->() const {
    if (!p_) ThrowErrorNullVar();
    return p_;
  }
  I& operator*() const { return *operator->(); }
  I* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Adopts a reference that the caller already owns (an out-parameter, say).
  void Attach(I* p) noexcept {
    reset();
    p_ = p;
  }
  // Hands the reference to the caller, leaving the handle null.
  I* Detach() noexcept { return std::exchange(p_, nullptr); }
  void reset() noexcept {
    if (I* p = std::exchange(p_, nullptr)) p->Release();
  }
  void swap(ZOTHandle& other) noexcept { std::swap(p_, other.p_); }

  [[noreturn]] static void ThrowErrorNullVar() { ::ZOTThrowErrorNullVar(); }

  // Equality compares the pointers held, never the components' contents.
  friend bool operator==(const ZOTHandle& a, const ZOTHandle& b) noexcept { return a.p_ == b.p_; }
  friend bool operator!=(const ZOTHandle& a, const ZOTHandle& b) noexcept { return a.p_ != b.p_; }
  friend bool operator==(const ZOTHandle& a, const I* p) noexcept { return a.p_ == p; }
  friend bool operator!=(const ZOTHandle& a, const I* p) noexcept { return a.p_ != p; }
  friend bool operator==(const I* p, const ZOTHandle& a) noexcept { return a.p_ == p; }
  friend bool operator!=(const I* p, const ZOTHandle& a) noexcept { return a.p_ != p; }
  friend bool operator==(const ZOTHandle& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }
  friend bool operator!=(const ZOTHandle& a, std::nullptr_t) noexcept { return a.p_ != nullptr; }

 private:
  // Returns J's component as an I with one new reference, or null.
  template <class J>
  static I* Cast(J* component) {
    if (!component) return nullptr;
    if constexpr (std::is_base_of_v<I, J>) {
      I* p = component;
      p->AddRef();
      return p;
    } else {
      void* out = nullptr;
      if (component->QueryInterface(I::ClassId(), &out) < 0) return nullptr;
      return static_cast<I*>(out);
    }
  }

  I* p_ = nullptr;
};

// The handle types of the platform's interfaces.
class ZOTIProduct;
class ZOTIProductRep;
class ZOTIPrdRepresentation;
class ZOTIDocId;
class ZOTIMovable;
class ZOTILinkableObject;
class ZOTIPersistentObject;
class ZOTISpecObject;
class ZOTISpecAttrAccess;
class ZOTISpecAttrKey;
class ZOTIVisProperties;

using ZOTBaseUnknown_var = ZOTHandle<ZOTBaseUnknown>;
using ZOTIProduct_var = ZOTHandle<ZOTIProduct>;
using ZOTIProductRep_var = ZOTHandle<ZOTIProductRep>;
using ZOTIPrdRepresentation_var = ZOTHandle<ZOTIPrdRepresentation>;
using ZOTIDocId_var = ZOTHandle<ZOTIDocId>;
using ZOTIMovable_var = ZOTHandle<ZOTIMovable>;
using ZOTILinkableObject_var = ZOTHandle<ZOTILinkableObject>;
using ZOTIPersistentObject_var = ZOTHandle<ZOTIPersistentObject>;
using ZOTISpecObject_var = ZOTHandle<ZOTISpecObject>;
using ZOTISpecAttrAccess_var = ZOTHandle<ZOTISpecAttrAccess>;
using ZOTISpecAttrKey_var = ZOTHandle<ZOTISpecAttrKey>;
using ZOTIVisProperties_var = ZOTHandle<ZOTIVisProperties>;
