// An affine transformation of 3D space: a 3x3 linear part M and a translation t,
// mapping x to M x + t.
//
// Coefficient order, as GetCoef delivers and SetCoef takes them:
//   0..8   the linear part column by column: coefficient 3*j + i is row i, column j;
//   9..11  the translation t.
// The product a * b applies b first, then a: (a * b)(x) = a(b(x)).
#pragma once

class ZOTMathTransformation {
 public:
  static constexpr int kCoefCount = 12;

  // The identity.
  ZOTMathTransformation();
  explicit ZOTMathTransformation(const double coef[kCoefCount]);
  ZOTMathTransformation(const ZOTMathTransformation& other);
  ZOTMathTransformation& operator=(const ZOTMathTransformation& other);
  ~ZOTMathTransformation();

  void GetCoef(double coef[kCoefCount]) const;
  void SetCoef(const double coef[kCoefCount]);

  // out = this applied to the point in.
  void Apply(const double in[3], double out[3]) const;

  friend ZOTMathTransformation operator*(const ZOTMathTransformation& a,
                                         const ZOTMathTransformation& b);

 private:
  double coef_[kCoefCount];
};
