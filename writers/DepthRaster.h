// DepthRaster: the nearest surface at each sample of a grid over a picture, for
// leaving out of the picture the triangles that nearer ones hide wholly. Coarse (a few
// samples per unit) and conservative: a triangle is hidden only when every sample its
// painted footprint reaches holds something nearer, so that nothing that shows, at an
// edge or through a gap, is lost.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace zot::writers {

// A triangle as the picture shows it: corners in picture units (x to the right, y
// down) and their depths in the same units, growing towards the viewer. The raster
// holds depths as floats: measured from behind the scene, they stay far finer than
// kDepthTolerance.
struct ScreenTriangle {
  std::array<double, 3> x{}, y{}, depth{};
};

class DepthRaster {
 public:
  // A raster over [0, width] x [0, height] with one sample at the centre of each
  // square cell `spacing` wide, at most 4096 cells each way (beyond, it judges
  // nothing). REQUIRES: spacing > 0.
  DepthRaster(double width, double height, double spacing);

  // Records the triangle's depth at the samples inside it (its edges included) where
  // it is nearer than what is recorded there. A triangle without area covers none.
  void Cover(const ScreenTriangle& triangle);

  // True when the triangle shows: at some sample within `reach` of it (the half width
  // of its outline), nothing recorded is nearer than the triangle by more than
  // kDepthTolerance. A sample inside compares the triangle's depth there; one
  // outside, within reach, that of its nearest corner. Every triangle has a sample
  // within reach when reach >= spacing / sqrt(2), so that none is too small to show;
  // one that reaches beyond the raster shows, since the raster cannot tell.
  bool Shows(const ScreenTriangle& triangle, double reach) const;

  // How far behind the nearest surface, in picture units, a triangle still counts as
  // level with it: faces of two parts that coincide both stay.
  static constexpr double kDepthTolerance = 1e-3;

 private:
  struct Span {
    std::size_t first = 0, last = 0;  // sample indices, inclusive
    bool empty = true;
  };
  // The samples along one axis whose centres lie in [low, high].
  Span Samples(double low, double high, std::size_t count) const;

  double spacing_;
  std::size_t columns_, rows_;
  // Nearest depth per sample, row by row; -infinity where nothing covers it. Floats
  // are precise enough for depths measured from the scene's farthest point.
  std::vector<float> nearest_;
};

}  // namespace zot::writers
