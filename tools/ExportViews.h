// The renderings of a decoded export sequence that zotprs prints: a readable text
// view, the decoded structure as JSON, and a Graphviz picture of the node tree.
// `tree` is TreeFromEntries of the same export, possibly with names.
#pragma once

#include <ostream>

#include "DecodedExport.h"
#include "ExportTree.h"

namespace zot::tool {

// The node tree with numbers and names, the node table's identifier records, each
// entry with its tag, identifier, node path and placement as a matrix, and the active
// object.
void WriteTextView(std::ostream& out, const reader::DecodedExport& decoded, const ExportTree& tree);

// The decoded structure as JSON (every field of every part, offsets included).
void WriteJsonView(std::ostream& out, const reader::DecodedExport& decoded, const ExportTree& tree);

// A Graphviz digraph of the node tree, each entry hanging on the node that owns its
// representation, the active node filled.
void WriteDotView(std::ostream& out, const reader::DecodedExport& decoded, const ExportTree& tree);

}  // namespace zot::tool
