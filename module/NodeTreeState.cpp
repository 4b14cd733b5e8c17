// The node tree's process-wide state: zero and null at load, never reset or freed.
#include "ProdNavV4.h"

int ProdNavV4::_ProdCount = 0;
ZOTRawCollPV* ProdNavV4::_ProdIds = nullptr;
