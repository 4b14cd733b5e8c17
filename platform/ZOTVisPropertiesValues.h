// A record of display properties, filled by ZOTIVisProperties::GetProperties.
#pragma once

#include "ZOTTypes.h"

enum ZOTShowAttribut { ZOTShowAttr = 0, ZOTNoShowAttr = 1 };

class ZOTVisPropertiesValues {
 public:
  ZOTVisPropertiesValues();
  ~ZOTVisPropertiesValues();

  // The show attribute; negative when the record holds none. 0 (ZOTShowAttr) is shown.
  HRESULT GetShowAttr(ZOTShowAttribut& show) const;

  // Filled by the platform.
  void SetShowAttr(int show);
  void SetShowAttrResult(HRESULT rc);

 private:
  int show_ = ZOTShowAttr;
  HRESULT showResult_ = E_FAIL;
};
