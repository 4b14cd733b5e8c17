// Synthetic assemblies for the export benchmarks, made with the host's builder.
//
// Every node that carries a representation has one "ZOTPart" document with a
// short identifier, so that each tree's nodes all get node identifier records and
// every representation reaches the root's entry table.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/Assembly.h"

namespace zot::bench {

enum class Shape { kFlat, kBalanced, kDeep, kActive };

const char* ShapeName(Shape shape);

struct BenchAssembly {
  std::unique_ptr<host::Assembly> assembly;
  std::size_t nodes = 0;      // nodes the export's tree gets, the root included
  std::size_t liftBytes = 0;  // representation-record bytes written, all levels
  std::size_t lifts = 0;      // records lifted into a parent, all levels
};

// flat: one product with `size` children, each with a representation.
// balanced: branching 10, `size` = depth (levels below the root), representations on
//   the leaves.
// deep: a chain `size` instances long below the root, the bottom one with a
//   representation.
// active: about 10^5 nodes; the active node has 10^3 children, each a reference with
//   10 instances in the tree. `size` is ignored.
// In the first three the editor's active object is the root.
BenchAssembly MakeAssembly(Shape shape, std::size_t size);

}  // namespace zot::bench
