/*
 * Builds a host over shapes already read, sets or clears the active path before the V4 export runs
 * on the root product, and copies the resulting sequence into plain bytes while the host still
 * lives.
 */
#include "XcafRun.h"

#include <stdexcept>
#include <utility>

#include "ProdNavV4.h"
#include "XcafHost.h"
#include "ZOTSequenceOctet.h"

namespace zot::xcaf {

std::vector<unsigned char> ExportShapes(std::unique_ptr<DocumentShapes> shapes,
                                        const std::string& fileName,
                                        const std::optional<std::vector<std::string>>& active) {
  HostOptions options;
  options.fileName = fileName;
  Host host(std::move(shapes), std::move(options));
  // Absent and empty differ: an empty list goes to SetActive and makes the root active.
  if (!active) {
    host.ClearEditor();
  } else if (!host.SetActive(*active)) {
    throw std::invalid_argument("the active labels name no occurrence of the document");
  }
  // Declared after the host, so it is released before the host is destroyed.
  ZOTIProduct_var root = host.RootProduct();
  std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(root));
  // The editor goes with the host: no current editor is left behind.
  host.ClearEditor();
  if (!sequence) throw std::runtime_error("the export returned no sequence");
  return std::vector<unsigned char>(sequence->data(), sequence->data() + sequence->length());
}

}  // namespace zot::xcaf
