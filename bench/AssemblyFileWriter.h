// Synthetic assembly files for the tool's benchmark, in the format of
// docs/assembly-format.md.
//
// Every leaf carries one representation with one "ZOTPart" document; names and
// identifiers are fixed-width, so that every instance takes the same number of
// bytes in the file whatever the file's size.
#pragma once

#include <cstddef>
#include <string>

namespace zot::bench {

enum class FileShape { kFlat, kBalanced };

const char* FileShapeName(FileShape shape);

struct WrittenFile {
  std::size_t instances = 0;  // the root included
  std::size_t bytes = 0;
};

// flat: a root with `size` children. balanced: branching 10, `size` levels below the
// root. The root is the active object. Raises std::runtime_error when the file cannot
// be written.
WrittenFile WriteAssemblyFile(FileShape shape, std::size_t size, const std::string& path);

}  // namespace zot::bench
