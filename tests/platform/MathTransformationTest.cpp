// Coefficient order and product order of transformations.
#include <gtest/gtest.h>

#include "ZOTMathTransformation.h"

namespace {

// Rotation by 90 degrees about z: x -> y, y -> -x. Columns are the images of the axes.
ZOTMathTransformation QuarterTurnZ() {
  const double c[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
  return ZOTMathTransformation(c);
}

ZOTMathTransformation Shift(double x, double y, double z) {
  const double c[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
  return ZOTMathTransformation(c);
}

void ExpectMaps(const ZOTMathTransformation& t, const double in[3], const double expected[3]) {
  double out[3];
  t.Apply(in, out);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], expected[i]) << "component " << i;
}

TEST(MathTransformationTest, ProductAppliesTheRightOperandFirst) {
  const ZOTMathTransformation r = QuarterTurnZ();
  const ZOTMathTransformation t = Shift(1, 0, 0);
  const double origin[3] = {0, 0, 0};
  // r * t: shift to (1,0,0), then turn to (0,1,0).
  const double rt[3] = {0, 1, 0};
  // t * r: the origin stays under the turn, then shifts to (1,0,0).
  const double tr[3] = {1, 0, 0};
  ExpectMaps(r * t, origin, rt);
  ExpectMaps(t * r, origin, tr);

  double c[12];
  (r * t).GetCoef(c);
  EXPECT_DOUBLE_EQ(c[9], 0);
  EXPECT_DOUBLE_EQ(c[10], 1);
  EXPECT_DOUBLE_EQ(c[3], -1) << "row 0, column 1 of the linear part";
}

TEST(MathTransformationTest, DefaultIsIdentityAndCoefficientsRoundTrip) {
  double c[12];
  ZOTMathTransformation id;
  id.GetCoef(c);
  const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(c[i], identity[i]) << i;

  const double any[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  id.SetCoef(any);
  id.GetCoef(c);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(c[i], any[i]) << i;
  const double in[3] = {1, 0, 0};
  const double firstColumnPlusT[3] = {11, 13, 15};
  ExpectMaps(id, in, firstColumnPlusT);
}

}  // namespace
