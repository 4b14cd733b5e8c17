// The STEP importer: a STEP file (AP203, AP214, AP242) read with Open CASCADE's
// STEPCAFControl_Reader into an XCAF document, names on and external references
// followed (an assembly split over one file per part loads whole), then described as
// XcafAssembly.h says. Nothing the reader prints reaches the console; what it reports
// about a failure is carried into the error, escaped and capped.
#pragma once

#include <string>

#include <ZOTPrsExport/Expected.h>
#include "LoadedAssembly.h"

namespace zot::tool {

// The error says what is wrong with the file (the caller names it). Free of the
// platform's headers: Open CASCADE's and the platform's cannot meet in one file.
// `fd`: the file at `path` already open, whose bytes are then checked through it
// (the reader itself opens the path); -1: the path is opened for the check.
Expected<LoadedAssembly, std::string> LoadStepAssembly(const std::string& path,
                                                       const LoadOptions& options, int fd = -1);

}  // namespace zot::tool
