// The renderings of an export sequence that zotprs prints: a readable text view, the
// decoded structure as JSON, and a Graphviz picture of the node tree. `tree` is
// TreeFromEntries of the same index, possibly with names.
//
// Each view streams: it decodes one part of the sequence at a time from the index
// and writes it out, so that memory stays bounded by the largest part and the tree,
// not by the output. Text from the sequence or the assembly is escaped
// (TextEscape.h); the JSON view stays valid JSON whatever the bytes.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "ExportIndex.h"
#include "ExportTree.h"

namespace zot::tool {

// The text view folds what would grow with the square of a path's length: the tree is
// indented for its first 256 levels, deeper lines begin "[level N]" instead; an entry's
// path of more than 256 numbers shows its first and last 128. The JSON and dot views
// stay exact.
constexpr std::size_t kTextFoldDepth = 256;
constexpr std::size_t kTextFoldPath = 256;

// The node tree with numbers and names, the node table's identifier records, each
// entry with its tag, identifier, node path and placement as a matrix, and the active
// object; bytes a record or the trailer holds beyond its fields are counted.
void WriteTextView(std::ostream& out, const reader::ExportIndex& index, const ExportTree& tree);

// The decoded structure as JSON, every field of every part with its offset, one
// part per line. A non-finite placement coefficient is the string "inf", "-inf" or
// "nan"; invalid UTF-8 in a string is replaced, and identifiers are given in hex too.
void WriteJsonView(std::ostream& out, const reader::ExportIndex& index, const ExportTree& tree);

// A Graphviz digraph of the node tree, each entry hanging on the node that owns its
// representation, the active node filled.
void WriteDotView(std::ostream& out, const reader::ExportIndex& index, const ExportTree& tree);

// A coefficient or a length as the views print it: six significant digits, with the
// rounding noise of rotations (and -0) as 0.
std::string FormatNumber(double value);

// "1 node", "2 nodes": `count` with the word that agrees with it.
std::string CountOf(std::size_t count, const char* one, const char* many);

}  // namespace zot::tool
