// A document's identifier.
#pragma once

#include "ZOTHandle.h"

class ZOTUnicodeString;

class ZOTIDocId : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  virtual HRESULT GetDocIdentifier(ZOTUnicodeString& identifier) = 0;
};

// The interface identifier of ZOTIDocId, as QueryInterface takes it.
extern const GUID IID_ZOTIDocId;
