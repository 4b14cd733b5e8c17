// A glTF node's local transformation as the format defines it, for tests that check
// world matrices against a file's own nodes: its "matrix" when it has 16 numbers,
// else translation * rotation * scale, each part the identity when absent.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace zot::testdata {

// Column-major, as glTF writes it.
using GltfMatrix = std::array<double, 16>;

inline GltfMatrix GltfNodeMatrix(const std::vector<double>& matrix,
                                 const std::vector<double>& translation,
                                 const std::vector<double>& rotation,
                                 const std::vector<double>& scale) {
  GltfMatrix m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (matrix.size() == 16) {
    for (std::size_t i = 0; i < 16; ++i) m[i] = matrix[i];
    return m;
  }
  if (rotation.size() == 4) {
    const double x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
    m = {1 - 2 * (y * y + z * z),
         2 * (x * y + z * w),
         2 * (x * z - y * w),
         0,
         2 * (x * y - z * w),
         1 - 2 * (x * x + z * z),
         2 * (y * z + x * w),
         0,
         2 * (x * z + y * w),
         2 * (y * z - x * w),
         1 - 2 * (x * x + y * y),
         0,
         0,
         0,
         0,
         1};
  }
  for (std::size_t column = 0; column < 3 && scale.size() == 3; ++column) {
    for (std::size_t row = 0; row < 3; ++row) m[4 * column + row] *= scale[column];
  }
  for (std::size_t row = 0; row < 3 && translation.size() == 3; ++row)
    m[12 + row] = translation[row];
  return m;
}

}  // namespace zot::testdata
