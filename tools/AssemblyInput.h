// The assembly a command loads: the embedded sample, an assembly file on standard
// input, or a file of any format the loaders read.
#pragma once

#include <istream>
#include <string>

#include "AssemblyLoader.h"
#include "Expected.h"

namespace zot::tool {

struct AssemblyInput {
  std::string path;    // "-": standard input
  bool given = false;  // false: the embedded sample
  std::string format;  // "json", "step", "gltf"; "": recognised from the content
};

// Loads `input`, reading standard input from `in`. The error names the input and
// says what is wrong, ready to print.
Expected<LoadedAssembly, std::string> LoadAssemblyInput(const AssemblyInput& input,
                                                        std::istream& in,
                                                        const LoadOptions& options);

}  // namespace zot::tool
