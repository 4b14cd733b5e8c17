// The navigator base's process-wide state: null at load, created on first use.
#include "ProdNav.h"

ZOTMetaClass* ProdNav::meta_object = nullptr;
ZOTRawCollPV* ProdNav::_Roots = nullptr;
