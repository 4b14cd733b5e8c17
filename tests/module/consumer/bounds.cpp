// Measures an assembly's bounding box from the installed tree API: each part's mesh
// (shared by its entries) placed by the world placement of each node that owns one of
// its entries. Given the extent zotprs info prints (min x y z, max x y z), exits with
// 0 when the box is that extent to 1e-9 and the tree's own bounds agree.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Tree.h>

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: bounds FILE MINX MINY MINZ MAXX MAXY MAXZ\n");
    return 2;
  }
  zot::files::LoadOptions options;
  options.geometry = true;
  auto assembly = zot::files::Assembly::Load(argv[1], options);
  if (!assembly) {
    std::fprintf(stderr, "%s\n", assembly.error().message.c_str());
    return 2;
  }
  auto sequence = zot::files::Export(assembly.value());
  if (!sequence) return 2;
  auto tree = zot::files::Tree::Make(sequence.value().bytes(), &assembly.value());
  if (!tree) {
    std::fprintf(stderr, "%s\n", tree.error().message.c_str());
    return 2;
  }
  double low[3], high[3];
  for (int i = 0; i < 3; ++i) {
    low[i] = std::numeric_limits<double>::infinity();
    high[i] = -std::numeric_limits<double>::infinity();
  }
  for (const zot::files::TreeNode& node : tree.value().nodes()) {
    if (!node.entry) continue;
    const zot::files::Part& part = tree.value().parts()[tree.value().entries()[*node.entry].part];
    if (!part.mesh) continue;
    const zot::files::Placement& m = node.world;
    const zot::files::Span<float>& p = part.mesh->positions;
    for (std::size_t v = 0; v + 2 < p.size(); v += 3) {
      for (int i = 0; i < 3; ++i) {
        const double x = m[i] * p[v] + m[3 + i] * p[v + 1] + m[6 + i] * p[v + 2] + m[9 + i];
        low[i] = std::fmin(low[i], x);
        high[i] = std::fmax(high[i], x);
      }
    }
  }
  const auto bounds = tree.value().bounds();
  bool agree = bounds.has_value();
  for (int i = 0; i < 3 && agree; ++i) {
    const double expectedLow = std::strtod(argv[2 + i], nullptr);
    const double expectedHigh = std::strtod(argv[5 + i], nullptr);
    agree = std::fabs(low[i] - expectedLow) <= 1e-9 && std::fabs(high[i] - expectedHigh) <= 1e-9 &&
            bounds->min[i] == low[i] && bounds->max[i] == high[i];
  }
  std::printf("%s: x %.17g .. %.17g, y %.17g .. %.17g, z %.17g .. %.17g (%s)\n", argv[1], low[0],
              high[0], low[1], high[1], low[2], high[2], tree.value().lengthUnit().c_str());
  return agree ? 0 : 1;
}
