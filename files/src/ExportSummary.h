// The summary of an export (<ZOTPrsExport/Summary.h>) made from its index and the
// assembly's geometry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <ZOTPrsExport/Summary.h>

#include <ZOTPrsExport/Expected.h>
#include "AssemblyGeometry.h"
#include "ExportIndex.h"

namespace zot::tool {

using ExportSummary = files::Summary;
using files::SummaryActive;
using files::SummaryBounds;
using files::SummaryPart;

// Summarises the export `index` holds, with the parts named and placed after
// `geometry` (empty for a sequence read back). `activePath`, when given, names the
// active node (instance names from the root, as --active takes them). Fails when a
// mesh is malformed, as the drawings do.
Expected<ExportSummary, std::string> SummarizeExport(
    const reader::ExportIndex& index, const AssemblyGeometry& geometry,
    const std::optional<std::vector<std::string>>& activePath);

// A few lines: the counts, the active node, the extent, then one line per part.
void WriteSummaryText(std::ostream& out, const ExportSummary& summary);

// The same as one JSON object (raw bytes replaced where they are not UTF-8).
void WriteSummaryJson(std::ostream& out, const ExportSummary& summary);

}  // namespace zot::tool
