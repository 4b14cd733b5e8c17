// A host the fault sweeps run over: built with its editor's active object set, it
// answers the root product every export of the sweep starts from.
#pragma once

#include <cstddef>
#include <memory>

#include "ZOTHandle.h"

namespace zot::test {

class SweepHost {
 public:
  virtual ~SweepHost() = default;
  virtual ZOTIProduct_var RootProduct() = 0;
  // The instances below the root, the root included.
  virtual std::size_t InstanceCount() const = 0;
};

// The XCAF host over the test document's "line", itself active.
std::unique_ptr<SweepHost> MakeXcafSweepHost();

}  // namespace zot::test
