// A synthetic XCAF document (Open CASCADE's assembly document, as the STEP reader
// fills it) for the import benchmark, and the two walks over it: the STEP importer's
// description and XCAFPrs_DocumentExplorer, the walk a user of Open CASCADE writes.
// Free of Open CASCADE's headers, which cannot meet the platform's in one file.
#pragma once

#include <cstddef>
#include <memory>

#include "LoadedAssembly.h"
#include "XcafShapes.h"

namespace zot::bench {

class SyntheticXcaf {
 public:
  enum class Layout {
    kFlat,      // one assembly of `parts` components of one part
    kBalanced,  // assemblies of 10 components each, shared level by level, over
                // `parts` (a power of 10) part occurrences
  };

  SyntheticXcaf(Layout layout, std::size_t parts);
  ~SyntheticXcaf();
  SyntheticXcaf(const SyntheticXcaf&) = delete;
  SyntheticXcaf& operator=(const SyntheticXcaf&) = delete;

  // The importer's description of the document (DescribeXcafDocument).
  tool::LoadedAssembly Describe() const;
  // The importer's checks without the description, as the tool's XCAF road makes them
  // (CheckXcafDocument): the instances, the root included, and the shapes they read,
  // for the XCAF host; the document outlives them.
  struct Checked {
    std::size_t instances;
    std::unique_ptr<xcaf::DocumentShapes> shapes;
  };
  Checked Check() const;
  // XCAFPrs_DocumentExplorer over every occurrence, assemblies included, reading each
  // one's composed location and path id; the number of occurrences visited.
  std::size_t Explore() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zot::bench
