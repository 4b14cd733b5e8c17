/*
 * Stores an affine map as twelve doubles, nine for the linear part and three for the translation,
 * and applies or composes such maps. Each constructor raises the live transformation count in
 * g_state and the destructor lowers it, while assignment and SetCoef overwrite an object that is
 * already counted. The product fills its linear part by index arithmetic and leaves the
 * translation to Apply.
 */
#include "ZOTMathTransformation.h"

#include <algorithm>

#include "host/Instrumentation.h"

using zot::host::detail::g_state;

namespace {

constexpr double kIdentity[ZOTMathTransformation::kCoefCount] = {1, 0, 0, 0, 1, 0,
                                                                 0, 0, 1, 0, 0, 0};

// Coefficient of row i, column j of the linear part.
constexpr int At(int i, int j) { return 3 * j + i; }

}  // namespace

ZOTMathTransformation::ZOTMathTransformation() {
  std::copy(kIdentity, kIdentity + kCoefCount, coef_);
  ++g_state.live.transformations;
}

ZOTMathTransformation::ZOTMathTransformation(const double coef[kCoefCount]) {
  std::copy(coef, coef + kCoefCount, coef_);
  ++g_state.live.transformations;
}

ZOTMathTransformation::ZOTMathTransformation(const ZOTMathTransformation& other) {
  std::copy(other.coef_, other.coef_ + kCoefCount, coef_);
  ++g_state.live.transformations;
}

ZOTMathTransformation& ZOTMathTransformation::operator=(const ZOTMathTransformation& other) {
  std::copy(other.coef_, other.coef_ + kCoefCount, coef_);
  return *this;
}

ZOTMathTransformation::~ZOTMathTransformation() { --g_state.live.transformations; }

void ZOTMathTransformation::GetCoef(double coef[kCoefCount]) const {
  std::copy(coef_, coef_ + kCoefCount, coef);
}

void ZOTMathTransformation::SetCoef(const double coef[kCoefCount]) {
  std::copy(coef, coef + kCoefCount, coef_);
}

void ZOTMathTransformation::Apply(const double in[3], double out[3]) const {
  // Results gather in r first, so in and out may be the same array; writing out directly would
  // feed changed coordinates into the later rows.
  double r[3];
  for (int i = 0; i < 3; ++i) {
    r[i] = coef_[9 + i];
    for (int j = 0; j < 3; ++j) r[i] += coef_[At(i, j)] * in[j];
  }
  std::copy(r, r + 3, out);
}

// (a * b)(x) = Ma (Mb x + tb) + ta: linear part Ma Mb, translation Ma tb + ta.
ZOTMathTransformation operator*(const ZOTMathTransformation& a, const ZOTMathTransformation& b) {
  double c[ZOTMathTransformation::kCoefCount];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a.coef_[At(i, k)] * b.coef_[At(k, j)];
      c[At(i, j)] = s;
    }
  }
  // If a doubles x and then shifts it by 1, and b shifts x by 3, c[9] becomes 2 * 3 + 1 = 7.
  a.Apply(b.coef_ + 9, c + 9);
  return ZOTMathTransformation(c);
}
