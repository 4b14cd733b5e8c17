// The depth raster that finds the picture's hidden triangles: hidden means hidden at
// every sample the triangle's footprint and outline reach, and nothing that shows
// anywhere, however small or however little of it, is reported hidden.
#include "DepthRaster.h"

#include <gtest/gtest.h>

#include <limits>

namespace zot::writers {
namespace {

ScreenTriangle Flat(double x0, double y0, double x1, double y1, double x2, double y2,
                    double depth) {
  return {{x0, x1, x2}, {y0, y1, y2}, {depth, depth, depth}};
}

constexpr double kSpacing = 0.5;
constexpr double kReach = 0.5;  // an outline one unit wide

// A 20 x 20 raster with a square over [5, 15] x [5, 15] at depth 10, made of two
// triangles that share the diagonal x + y = 20.
DepthRaster SquareAtDepth10() {
  DepthRaster raster(20, 20, kSpacing);
  raster.Cover(Flat(5, 5, 15, 5, 5, 15, 10));
  raster.Cover(Flat(15, 5, 15, 15, 5, 15, 10));
  return raster;
}

TEST(DepthRaster, HiddenOnlyWhereEverySampleItReachesHoldsSomethingNearer) {
  struct Case {
    const char* what;
    ScreenTriangle triangle;
    bool shows;
  } cases[] = {
      {"behind the square, across its two halves' shared edge", Flat(8, 8, 14, 8, 8, 14, 5), false},
      {"in front of the square", Flat(8, 8, 14, 8, 8, 14, 15), true},
      {"level with the square: coincident faces both stay", Flat(8, 8, 14, 8, 8, 14, 10), true},
      {"behind, but sticking out beyond the square's edge", Flat(8, 8, 17, 8, 8, 14, 5), true},
      {"through the square: one corner in front, the mean behind",
       {{8, 14, 8}, {8, 8, 14}, {5, 5, 11}},
       true},
      {"behind, a corner on the square's edge: its outline shows beyond",
       Flat(8, 8, 15, 8, 8, 14, 5), true},
      {"a hundredth of a unit behind the square", Flat(8, 8, 14, 8, 8, 14, 9.99), false},
      {"smaller than a sample, in the open", Flat(1.6, 1.6, 1.7, 1.6, 1.6, 1.7, 0), true},
      {"smaller than a sample, behind", Flat(10.1, 10.1, 10.2, 10.1, 10.1, 10.2, 5), false},
      {"without area, in the open", Flat(1, 1, 3, 3, 2, 2, 0), true},
      {"reaching beyond the raster, which cannot tell", Flat(18, 18, 21, 18, 18, 21, 0), true},
      {"nearer than floats reach", Flat(8, 8, 14, 8, 8, 14, 1e300), true},
  };
  const DepthRaster raster = SquareAtDepth10();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(raster.Shows(c.triangle, kReach), c.shows);
  }
}

TEST(DepthRaster, NearestSurfaceWinsWhicheverIsCoveredFirst) {
  const ScreenTriangle farPlane = Flat(0, 0, 20, 0, 0, 20, 1);
  const ScreenTriangle nearPlane = Flat(0, 0, 20, 0, 0, 20, 9);
  const ScreenTriangle between = Flat(2, 2, 6, 2, 2, 6, 5);
  for (bool nearFirst : {false, true}) {
    SCOPED_TRACE(nearFirst ? "near, then far" : "far, then near");
    DepthRaster raster(20, 20, kSpacing);
    raster.Cover(nearFirst ? nearPlane : farPlane);
    raster.Cover(nearFirst ? farPlane : nearPlane);
    EXPECT_FALSE(raster.Shows(between, kReach));
    EXPECT_TRUE(raster.Shows(nearPlane, kReach));
  }
}

// A drawing whose size is no number (placements beyond doubles) has no raster to
// judge by: everything stays.
TEST(DepthRaster, RasterOfNoSizeKeepsEveryTriangle) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double size : {nan, -1.0, 0.0}) {
    SCOPED_TRACE(size);
    DepthRaster raster(size, size, kSpacing);
    raster.Cover(Flat(0, 0, 20, 0, 0, 20, 9));
    EXPECT_TRUE(raster.Shows(Flat(2, 2, 6, 2, 2, 6, 1), kReach));
  }
}

TEST(DepthRaster, TriangleWithoutAreaHidesNothing) {
  DepthRaster raster(20, 20, kSpacing);
  raster.Cover(Flat(0, 0, 20, 20, 10, 10, 9));
  EXPECT_TRUE(raster.Shows(Flat(8, 8, 12, 8, 8, 12, 1), kReach));
}

}  // namespace
}  // namespace zot::writers
