// The export through the XCAF host, between the translation unit that reads labels and
// the one that holds the host: free of Open CASCADE's headers and of the platform's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "XcafShapes.h"

namespace zot::xcaf {

// Builds the host over `shapes`, installs its editor at the occurrence `active` names
// by label entries (absent: no editor) and exports its root. Raises as ExportDocument.
std::vector<unsigned char> ExportShapes(std::unique_ptr<DocumentShapes> shapes,
                                        const std::string& fileName,
                                        const std::optional<std::vector<std::string>>& active);

}  // namespace zot::xcaf
