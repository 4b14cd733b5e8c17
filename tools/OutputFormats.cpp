/*
 * Keeps the output formats in one table, from which the name list, the help text and the lookup
 * are all drawn. Each entry carries a writer of the same signature, so whoever holds an entry can
 * call it on a ViewInput without knowing the format. The writers pass the decoded parts to the
 * view functions or copy the bytes unchanged.
 */
#include "OutputFormats.h"

#include <algorithm>

#include "ExportViews.h"

namespace zot::tool {
namespace {

void WriteRaw(std::ostream& out, const ViewInput& input) {
  out.write(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
}

// Dereferences index and tree, as the JSON and DOT writers do, so both must be set; the raw writer
// reads only bytes.
void WriteText(std::ostream& out, const ViewInput& input) {
  WriteTextView(out, *input.index, *input.tree);
}

void WriteJson(std::ostream& out, const ViewInput& input) {
  WriteJsonView(out, *input.index, *input.tree);
}

void WriteDot(std::ostream& out, const ViewInput& input) {
  WriteDotView(out, *input.index, *input.tree);
}

bool Offered(const OutputFormat& format, bool forExport) { return forExport || !format.exportOnly; }

}  // namespace

const std::vector<OutputFormat>& OutputFormats() {
  // Built on the first call and not changed after, so references to its entries stay valid. The
  // order matters: it is the order of the help, and the first entry is the fallback of
  // FindOutputFormat.
  static const std::vector<OutputFormat> kFormats = {
      {"text", "a readable view: node tree, node table, entries, active object (default)", false,
       true, false, WriteText},
      {"json", "the decoded structure, every field with its offset, one part a line", false, true,
       false, WriteJson},
      {"dot", "a Graphviz picture of the node tree (dot -Tsvg)", false, true, false, WriteDot},
      {"raw", "the export sequence's bytes as the library returned them", true, false, true,
       WriteRaw},
  };
  return kFormats;
}

std::vector<std::string> FormatNames(bool forExport) {
  std::vector<std::string> names;
  for (const OutputFormat& format : OutputFormats()) {
    if (Offered(format, forExport)) names.emplace_back(format.name);
  }
  return names;
}

std::string FormatHelp(bool forExport) {
  std::string help;
  for (const OutputFormat& format : OutputFormats()) {
    if (!Offered(format, forExport)) continue;
    help += "  ";
    help += format.name;
    // Lines up the descriptions: "text" gets 6 - 4 = 2 blanks, "dot" 6 - 3 = 3. The cap at 5
    // leaves one blank after a longer name and keeps the unsigned subtraction from wrapping.
    help.append(6 - std::min<std::size_t>(5, std::string_view(format.name).size()), ' ');
    help += format.help;
    help += '\n';
  }
  return help;
}

const OutputFormat& FindOutputFormat(std::string_view name) {
  const auto& formats = OutputFormats();
  auto found = std::find_if(formats.begin(), formats.end(),
                            [&](const OutputFormat& format) { return format.name == name; });
  // An unknown name gives the first entry, text, not an error, so a caller that wants to refuse it
  // must check beforehand.
  return found == formats.end() ? formats.front() : *found;
}

}  // namespace zot::tool
