// What a loader gives: an assembly's description and, where asked for and the format
// carries it, its geometry. Free of the platform's headers, like InstanceDescription.h.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "AssemblyGeometry.h"
#include "InstanceDescription.h"

namespace zot::tool {

// What one instance of a STEP file's assembly costs the tool at its peak (description,
// host and export together), measured on shared sub-assemblies of 2^17 instances.
constexpr std::size_t kStepBytesPerInstance = 4608;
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
  // STEP: keep the XCAF document read open in LoadedAssembly::xcaf, for the XCAF host.
  bool keepXcafDocument = false;
  StepLoadOptions step{};
};

// An XCAF document a loader read, kept open (XcafRoad.h reads it).
struct XcafDocumentHold;

struct LoadedAssembly {
  AssemblyDescription description;
  AssemblyGeometry geometry;  // empty unless asked for, and for formats without geometry
  // What the loader skipped at the user's request, one line each ("skipped the
  // reference ..."); the caller names the file.
  std::vector<std::string> warnings{};
  // The document the description was made from, when the load was asked to keep it.
  std::shared_ptr<XcafDocumentHold> xcaf{};
};

}  // namespace zot::tool
