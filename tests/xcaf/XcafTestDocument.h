// A small XCAF document built with XCAFDoc_ShapeTool, as an Open CASCADE application
// builds one. kLine: the free assembly "line" holds two placed occurrences of the
// shared sub-assembly "cell" (two bolts, one of them a named component, and a plate)
// and a hidden plate; the lone part "spare" is a second free shape. kChain: the free
// assembly "sub" over one placed part "bolt". Free of Open CASCADE's headers and of
// the platform's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InstanceDescription.h"
#include "XcafShapes.h"

namespace zot::test {

class XcafTestDocument {
 public:
  enum class Layout { kLine, kChain };
  explicit XcafTestDocument(Layout layout = Layout::kLine);
  ~XcafTestDocument();
  XcafTestDocument(const XcafTestDocument&) = delete;
  XcafTestDocument& operator=(const XcafTestDocument&) = delete;

  static constexpr const char* kFileName = "line.stp";

  // The document's shapes for the XCAF host; the document outlives them.
  std::unique_ptr<xcaf::DocumentShapes> Shapes() const;
  // The export through ExportDocument (XcafExport.h), the active labels given by their
  // entries (absent: no editor).
  std::vector<unsigned char> ExportThroughApi(
      const std::optional<std::vector<std::string>>& active) const;
  // The same document as the STEP importer describes it, for the in-memory host.
  tool::AssemblyDescription Describe() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The label entries of the instance at `names` (root first) in the importer's
// description: its identifier's parts, as Host::SetActive takes them.
std::vector<std::string> EntriesOf(const tool::AssemblyDescription& description,
                                   const std::vector<std::string>& names);

}  // namespace zot::test
