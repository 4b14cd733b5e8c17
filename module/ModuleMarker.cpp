/*
 * Defines the marker and checks its result's width at build time.
 */
#include "ModuleMarker.h"

static_assert(sizeof(int) == 4, "the marker returns a 32-bit int");

int VELMORE_QRX2_INTERNAL_ZOTPrsExport() { return 1; }
