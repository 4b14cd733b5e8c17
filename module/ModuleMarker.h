// The module marker: a plain C function exported under its undecorated name, by which
// an outside party recognises the library. It has no side effect and returns 1 on
// every call, whatever state the library is in. Nothing inside the library calls it.
#pragma once

#include "ZOTPrsExportApi.h"

extern "C" ZOTPRSEXPORT_API int VELMORE_QRX2_INTERNAL_ZOTPrsExport();
