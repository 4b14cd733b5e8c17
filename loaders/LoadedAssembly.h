// What a loader gives: an assembly's description and, where asked for and the format
// carries it, its geometry. Free of the platform's headers, like InstanceDescription.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "AssemblyGeometry.h"
#include "InstanceDescription.h"

namespace zot::tool {

// What one instance of a STEP file's assembly costs the tool at its peak in its
// heaviest output (a glTF scene: description, host, export, decoded tree and scene
// together), measured on balanced shared sub-assemblies of 4 x 10^5 to 6 x 10^5
// instances (3 300 to 3 370 bytes), rounded up.
constexpr std::size_t kStepBytesPerInstance = 3456;
// The instances a STEP file may expand to by default: what fits in about 2 GB.
constexpr std::size_t kDefaultMaxStepInstances = (std::size_t{2} << 30) / kStepBytesPerInstance;

// How the STEP importer treats the files a STEP file refers to, and how far its shared
// sub-assemblies may multiply.
struct StepLoadOptions {
  // Follow external references that leave the master file's folder tree (an absolute
  // path, a ".." or a symbolic link that leads out).
  bool allowReferencesOutside = false;
  // Skip, with a warning each, a reference that cannot be followed (missing, not a
  // regular file, outside the tree, too large) instead of refusing the file.
  bool skipMissingReferences = false;
  // A file whose occurrences expand beyond this many instances is refused before
  // they are expanded.
  std::size_t maxInstances = kDefaultMaxStepInstances;
};

struct LoadOptions {
  // Also fill LoadedAssembly::geometry. Costly for STEP (every part is triangulated),
  // so only the writers that draw an export ask for it.
  bool withGeometry = false;
  StepLoadOptions step{};
};

struct LoadedAssembly {
  AssemblyDescription description;
  AssemblyGeometry geometry;  // empty unless asked for, and for formats without geometry
  // What the loader skipped at the user's request, one line each ("skipped the
  // reference ..."); the caller names the file.
  std::vector<std::string> warnings{};
};

}  // namespace zot::tool
