// Affine placements (ExportScene.h's Placement: the linear part column by column,
// then the translation) composed, inverted and compared, for every writer and view
// that places an export's nodes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include "ExportScene.h"

namespace zot::writers {

// a * b: b applied first, then a.
inline Placement Compose(const Placement& a, const Placement& b) {
  Placement c{};
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 3; ++i) {
      double sum = j == 3 ? a[9 + i] : 0.0;
      for (int k = 0; k < 3; ++k) sum += a[3 * k + i] * b[3 * j + k];
      c[3 * j + i] = sum;
    }
  }
  return c;
}

// The inverse of an affine placement; absent when its linear part is singular (or
// so nearly that the inverse would not be finite).
inline std::optional<Placement> Inverse(const Placement& p) {
  const auto m = [&](int row, int column) { return p[3 * column + row]; };
  const double cofactor[3][3] = {
      {m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1), m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2),
       m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)},
      {m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2), m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0),
       m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)},
      {m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0), m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1),
       m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)}};
  const double det = m(0, 0) * cofactor[0][0] + m(0, 1) * cofactor[1][0] + m(0, 2) * cofactor[2][0];
  if (!(std::fabs(det) > 0)) return std::nullopt;
  Placement inverse{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column)
      inverse[3 * column + row] = cofactor[row][column] / det;
  }
  for (int row = 0; row < 3; ++row) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) sum -= inverse[3 * k + row] * p[9 + k];
    inverse[9 + row] = sum;
  }
  for (double coef : inverse) {
    if (!std::isfinite(coef)) return std::nullopt;
  }
  return inverse;
}

// Whether two placements are equal to a few units in the last place of their largest
// coefficient: what composing them in another order leaves.
inline bool Agree(const Placement& a, const Placement& b) {
  double scale = 0;
  for (double coef : b) scale = std::max(scale, std::fabs(coef));
  const double tolerance = 8 * std::numeric_limits<double>::epsilon() * scale;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!(std::fabs(a[k] - b[k]) <= tolerance)) return false;
  }
  return true;
}

}  // namespace zot::writers
