// What a loader gives: an assembly's description and, where asked for and the format
// carries it, its geometry. Free of the platform's headers, like InstanceDescription.h.
#pragma once

#include "AssemblyGeometry.h"
#include "InstanceDescription.h"

namespace zot::tool {

struct LoadOptions {
  // Also fill LoadedAssembly::geometry. Costly for STEP (every part is triangulated),
  // so only the writers that draw an export ask for it.
  bool withGeometry = false;
};

struct LoadedAssembly {
  AssemblyDescription description;
  AssemblyGeometry geometry;  // empty unless asked for, and for formats without geometry
};

}  // namespace zot::tool
