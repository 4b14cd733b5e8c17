/*
 * Turns the active path's labels into entry strings and exports the document's shapes with them.
 */
#include "XcafExport.h"

#include <TCollection_AsciiString.hxx>
#include <TDF_Tool.hxx>

#include "XcafRun.h"

namespace zot::xcaf {

std::vector<unsigned char> ExportDocument(const Handle(TDocStd_Document) & document,
                                          const ExportOptions& options) {
  std::optional<std::vector<std::string>> active;
  if (options.active) {
    // Set even when no label follows: an empty path means the root, an absent one no editor.
    active.emplace();
    for (const TDF_Label& label : *options.active) {
      TCollection_AsciiString entry;
      // Gives text like "0:1:1:7", the form Occurrence::Entry composes.
      TDF_Tool::Entry(label, entry);
      active->push_back(entry.ToCString());
    }
  }
  return ExportShapes(ReadShapes(document, options.source), options.fileName, active);
}

}  // namespace zot::xcaf
