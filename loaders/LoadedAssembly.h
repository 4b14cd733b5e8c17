// What a loader gives: an assembly's description and, where asked for and the format
// carries it, its geometry. Free of the platform's headers, like InstanceDescription.h.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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
// The seconds a STEP load may last by default: far beyond what any real file needs
// (they load in seconds), short of a load that would never end.
constexpr double kDefaultStepTimeoutSeconds = 600;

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
  // Read the assembly structure in a linear pass of our own before Open CASCADE's
  // transfer (StepStructure.h); false leaves it all to that transfer, which builds the
  // same document in time quadratic in the occurrences of a part.
  bool structurePass = true;
  // The load gives up once it has lasted this many seconds; 0: never.
  double timeoutSeconds = kDefaultStepTimeoutSeconds;
  // Polled now and then on the loading thread while the file loads: true stops the
  // load, which then fails. Empty: nothing stops it but the timeout.
  std::function<bool()> interrupted{};
  // Told each phase of the load as it begins: "parse", "structure", "shapes",
  // "meshing" (with geometry) or "description". Empty: no one is told.
  std::function<void(const char*)> phase{};
};

struct LoadOptions {
  // Also fill LoadedAssembly::geometry. Costly for STEP (every part is triangulated),
  // so only the writers that draw an export ask for it.
  bool withGeometry = false;
  // STEP: keep the XCAF document read open in LoadedAssembly::xcaf, for the XCAF host.
  bool keepXcafDocument = false;
  // STEP, with keepXcafDocument and without geometry: check the document as describing
  // it would, but leave the description to DescribeKept (XcafRoad.h), for whoever
  // needs it; the export reads the document.
  bool describeLater = false;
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
  // When the load left the description for later: the instances it will hold, the
  // root included. 0: `description` is the load's.
  std::size_t undescribedInstances = 0;
};

}  // namespace zot::tool
