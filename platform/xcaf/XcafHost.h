// The XCAF host: the platform's product services answered straight from an XCAF
// document (Open CASCADE's TDocStd_Document with XCAFDoc_ShapeTool), read through
// DocumentShapes.
//
// The root product stands for the document (named after its file); each top label (a
// free shape, or the one label asked for) is a child of it, and each component of an
// assembly an instance below its assembly's occurrence, so that every occurrence of a
// sub-assembly is an instance of its own. Instances of one shape share the reference
// product of that shape's label, and the root's reference is its own. docs/xcaf-host.md
// lists every answer.
//
// The host makes one component per occurrence when it is built; visibility is read
// from the document's labels once, on first use, and a placement at each use until
// its component is asked a second time, then kept. The document must not
// change while the host lives, and the host outlives every use of its products, walks
// and editor. Its objects reach only it: the free product services find it through
// the table it registers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "XcafShapes.h"
#include "ZOTHandle.h"
#include "ZOTIProduct.h"

namespace zot::xcaf {

// Occurrences nest at most this deep, as in the importers' descriptions.
constexpr int kMaxDepth = 1000;

struct HostOptions {
  // The root's name, persistent identifier and document.
  std::string fileName;
  // A document whose occurrences expand beyond this many instances (the root included)
  // is refused: shared sub-assemblies can multiply a small document past memory.
  std::size_t maxInstances = std::size_t{1} << 26;
};

class Host {
 public:
  // Builds the occurrences of the document's top labels. Raises ZOTPlatformError when
  // they nest deeper than kMaxDepth (an assembly that contains itself does), expand
  // beyond options.maxInstances, or Open CASCADE raises while the labels are read.
  Host(std::unique_ptr<DocumentShapes> shapes, HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  ZOTIProduct_var RootProduct() const;
  std::size_t InstanceCount() const;

  // Installs this host's editor as the current one, its active path the occurrence
  // reached from the root by these label entries: a top label's, then one component's
  // per level (empty: the root). Returns false, changing nothing, when no occurrence
  // has that path.
  bool SetActive(const std::vector<std::string>& entries);
  // No current editor.
  void ClearEditor();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zot::xcaf
