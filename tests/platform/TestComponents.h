// A tiny component for the tests: Widget offers ITestA itself and hands out a
// separate ITestB part on request; it lacks ITestC.
#pragma once

#include "ZOTBaseUnknown.h"
#include "ZOTHandle.h"
#include "host/Instrumentation.h"

class ITestA : public ZOTBaseUnknown {
 public:
  // The three test interfaces have ids that differ only in the first field.
  static const GUID& ClassId() {
    static constexpr GUID id{0x7e570001u, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    return id;
  }
  virtual int A() const = 0;
};

class ITestB : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId() {
    static constexpr GUID id{0x7e570002u, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    return id;
  }
  virtual int B() const = 0;
};

class ITestC : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId() {
    static constexpr GUID id{0x7e570003u, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    return id;
  }
};

class Widget : public ITestA {
 public:
  int A() const override { return 1; }
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  using ZOTBaseUnknown::QueryInterface;
};

// The ITestB part keeps its widget alive.
class WidgetB : public ITestB {
 public:
  // The handle is made from the raw pointer and refers to the widget through ITestA, so the widget
  // must be alive when the part is built.
  explicit WidgetB(Widget* owner) : owner_(owner) {}
  int B() const override { return 2; }

 private:
  ZOTHandle<ITestA> owner_;
};

// Both branches ask Enter first, before any reference or part is created. An injected fault thus
// leaves nothing to release and the output null.
inline HRESULT Widget::QueryInterface(const GUID& iid, void** out) {
  if (iid == ITestA::ClassId()) {
    if (zot::host::Enter(zot::host::Call::QueryInterface)) {
      *out = nullptr;
      return E_FAIL;
    }
    // This reference belongs to the caller, who releases it.
    AddRef();
    *out = static_cast<ITestA*>(this);
    return S_OK;
  }
  // Every successful request makes a new WidgetB, so two requests give two different pointers.
  // There is no AddRef here: the caller takes over the reference the new object starts with.
  if (iid == ITestB::ClassId()) {
    if (zot::host::Enter(zot::host::Call::QueryInterface)) {
      *out = nullptr;
      return E_FAIL;
    }
    *out = static_cast<ITestB*>(new WidgetB(this));
    return S_OK;
  }
  // Other ids, ITestC among them, are left to the base class.
  return ZOTBaseUnknown::QueryInterface(iid, out);
}
