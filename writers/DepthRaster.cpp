#include "DepthRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zot::writers {
namespace {

// A triangle's depth as a plane over the picture, and its distance from points
// outside it.
class Sampler {
 public:
  explicit Sampler(const ScreenTriangle& t) : t_(t) {
    const double ux = t.x[1] - t.x[0], uy = t.y[1] - t.y[0];
    const double vx = t.x[2] - t.x[0], vy = t.y[2] - t.y[0];
    const double du = t.depth[1] - t.depth[0], dv = t.depth[2] - t.depth[0];
    const double area = ux * vy - vx * uy;
    if (std::fabs(area) > 0) {
      slope_x_ = (du * vy - dv * uy) / area;
      slope_y_ = (dv * ux - du * vx) / area;
    }
    low_ = std::min({t.depth[0], t.depth[1], t.depth[2]});
    high_ = std::max({t.depth[0], t.depth[1], t.depth[2]});
  }

  // The depth at a point inside. Kept within the corners' depths, which rounding in
  // a sliver would stray beyond.
  double DepthAt(double px, double py) const {
    return std::clamp(t_.depth[0] + slope_x_ * (px - t_.x[0]) + slope_y_ * (py - t_.y[0]), low_,
                      high_);
  }

  // The nearest corner's depth.
  double Nearest() const { return high_; }

  // The squared distance from the point to the nearest edge.
  double EdgeDistance2(double px, double py) const {
    double nearest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
      const int j = (k + 1) % 3;
      const double ex = t_.x[j] - t_.x[k], ey = t_.y[j] - t_.y[k];
      const double length2 = ex * ex + ey * ey;
      double s = length2 > 0 ? ((px - t_.x[k]) * ex + (py - t_.y[k]) * ey) / length2 : 0;
      s = std::clamp(s, 0.0, 1.0);
      const double dx = px - (t_.x[k] + s * ex), dy = py - (t_.y[k] + s * ey);
      nearest = std::min(nearest, dx * dx + dy * dy);
    }
    return nearest;
  }

 private:
  const ScreenTriangle& t_;
  double slope_x_ = 0, slope_y_ = 0, low_ = 0, high_ = 0;
};

// A depth as the raster holds it. Beyond the floats' range a conversion would be
// undefined; the extremes keep the order of depths, which is all that counts.
float Stored(double depth) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::isnan(depth) ? depth : std::clamp(depth, -kMax, kMax));
}

bool HasArea(const ScreenTriangle& t) {
  return std::fabs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0])) >
         0;
}

// The x range of the part of the triangle within the band low_y <= y <= high_y;
// false when none of it lies there.
bool RangeInBand(const ScreenTriangle& t, double low_y, double high_y, double& low_x,
                 double& high_x) {
  low_x = std::numeric_limits<double>::infinity();
  high_x = -low_x;
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3;
    // The edge from k to j, clipped to the band as parameters s0 <= s <= s1.
    double s0 = 0, s1 = 1;
    const double dy = t.y[j] - t.y[k];
    if (dy == 0) {
      if (t.y[k] < low_y || t.y[k] > high_y) continue;
    } else {
      double a = (low_y - t.y[k]) / dy, b = (high_y - t.y[k]) / dy;
      if (a > b) std::swap(a, b);
      s0 = std::max(s0, a);
      s1 = std::min(s1, b);
      if (s0 > s1) continue;
    }
    const double dx = t.x[j] - t.x[k];
    for (double s : {s0, s1}) {
      low_x = std::min(low_x, t.x[k] + s * dx);
      high_x = std::max(high_x, t.x[k] + s * dx);
    }
  }
  return low_x <= high_x;
}

// The cells along one side, at most kMaxCells: a raster cut short judges nothing
// beyond its end (Shows keeps that), and a length that is no number covers nothing.
std::size_t CellsOver(double length, double spacing) {
  constexpr std::size_t kMaxCells = 4096;
  const double cells = std::ceil(length / spacing);
  if (!(cells > 0)) return 0;
  return cells < static_cast<double>(kMaxCells) ? static_cast<std::size_t>(cells) : kMaxCells;
}

}  // namespace

DepthRaster::DepthRaster(double width, double height, double spacing)
    : spacing_(spacing),
      columns_(CellsOver(width, spacing)),
      rows_(CellsOver(height, spacing)),
      nearest_(columns_ * rows_, -std::numeric_limits<float>::infinity()) {}

DepthRaster::Span DepthRaster::Samples(double low, double high, std::size_t count) const {
  Span span;
  // Sample i lies at (i + 0.5) * spacing.
  const double first = std::ceil(low / spacing_ - 0.5);
  const double last = std::floor(high / spacing_ - 0.5);
  if (count == 0 || !(first <= last) || last < 0 || first > static_cast<double>(count - 1)) {
    return span;
  }
  span.first = static_cast<std::size_t>(std::max(first, 0.0));
  span.last = static_cast<std::size_t>(std::min(last, static_cast<double>(count - 1)));
  span.empty = false;
  return span;
}

// A row's samples inside the triangle are those within the x range of the
// triangle's cut along the row: Cover and Shows take them alike.
void DepthRaster::Cover(const ScreenTriangle& t) {
  if (!HasArea(t)) return;
  const Sampler sampler(t);
  const Span rows =
      Samples(std::min({t.y[0], t.y[1], t.y[2]}), std::max({t.y[0], t.y[1], t.y[2]}), rows_);
  for (std::size_t r = rows.first; !rows.empty && r <= rows.last; ++r) {
    const double py = (static_cast<double>(r) + 0.5) * spacing_;
    double low_x = 0, high_x = 0;
    if (!RangeInBand(t, py, py, low_x, high_x)) continue;
    const Span inside = Samples(low_x, high_x, columns_);
    float* row = &nearest_[r * columns_];
    for (std::size_t c = inside.first; !inside.empty && c <= inside.last; ++c) {
      const double depth = sampler.DepthAt((static_cast<double>(c) + 0.5) * spacing_, py);
      row[c] = std::max(row[c], Stored(depth));
    }
  }
}

bool DepthRaster::Shows(const ScreenTriangle& t, double reach) const {
  const double low_y = std::min({t.y[0], t.y[1], t.y[2]}) - reach;
  const double high_y = std::max({t.y[0], t.y[1], t.y[2]}) + reach;
  // What reaches beyond the raster cannot be judged by it.
  if (!(std::min({t.x[0], t.x[1], t.x[2]}) - reach >= 0 && low_y >= 0 &&
        std::max({t.x[0], t.x[1], t.x[2]}) + reach <= static_cast<double>(columns_) * spacing_ &&
        high_y <= static_cast<double>(rows_) * spacing_)) {
    return true;
  }
  const bool hasArea = HasArea(t);
  const Sampler sampler(t);
  const double reach2 = reach * reach;
  const Span rows = Samples(low_y, high_y, rows_);
  for (std::size_t r = rows.first; !rows.empty && r <= rows.last; ++r) {
    const double py = (static_cast<double>(r) + 0.5) * spacing_;
    // Samples within reach lie within reach of the triangle's part in this band.
    double low_x = 0, high_x = 0;
    if (!RangeInBand(t, py - reach, py + reach, low_x, high_x)) continue;
    const Span near = Samples(low_x - reach, high_x + reach, columns_);
    Span inside;
    if (hasArea && RangeInBand(t, py, py, low_x, high_x)) inside = Samples(low_x, high_x, columns_);
    const float* row = &nearest_[r * columns_];
    for (std::size_t c = near.first; !near.empty && c <= near.last; ++c) {
      const double px = (static_cast<double>(c) + 0.5) * spacing_;
      double depth = 0;
      if (!inside.empty && c >= inside.first && c <= inside.last) {
        depth = sampler.DepthAt(px, py);
      } else if (sampler.EdgeDistance2(px, py) <= reach2) {
        depth = sampler.Nearest();
      } else {
        continue;
      }
      if (Stored(depth) + kDepthTolerance >= row[c]) return true;
    }
  }
  return false;
}

}  // namespace zot::writers
