/*
 * Holds a show value and a result code that are set independently, and delivers the value only
 * when the code is not negative.
 */
#include "ZOTVisPropertiesValues.h"

#include "host/Instrumentation.h"

ZOTVisPropertiesValues::ZOTVisPropertiesValues() = default;

ZOTVisPropertiesValues::~ZOTVisPropertiesValues() = default;

HRESULT ZOTVisPropertiesValues::GetShowAttr(ZOTShowAttribut& show) const {
  // On this failure, as on a stored negative result, show keeps the caller's value.
  if (zot::host::Enter(zot::host::Call::GetShowAttr)) return E_FAIL;
  if (showResult_ < 0) return showResult_;
  // Any value other than shown means not shown.
  show = show_ == ZOTShowAttr ? ZOTShowAttr : ZOTNoShowAttr;
  return showResult_;
}

void ZOTVisPropertiesValues::SetShowAttr(int show) { show_ = show; }

void ZOTVisPropertiesValues::SetShowAttrResult(HRESULT rc) { showResult_ = rc; }
