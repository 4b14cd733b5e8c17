// The platform's own access to the meta-class registry: the same registry as
// fct_RetrieveMetaObject, without counting or logging the request. Internal to the
// platform.
#pragma once

#include "ZOTMetaClass.h"

namespace zot::platform {

// The meta-class of className, made on the first request for that name. Never null.
ZOTMetaClass* FindOrCreateMetaClass(const char* className, ENUMTypeOfClass kind, ZOTMetaClass* base,
                                    const char* lateTypeName, const char* frameworkName,
                                    long instanceSize);

// The meta-class of ZOTBaseUnknown.
ZOTMetaClass* BaseUnknownMetaClass();

}  // namespace zot::platform
