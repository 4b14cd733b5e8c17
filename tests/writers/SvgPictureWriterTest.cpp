// The SVG picture writer, its output parsed with libxml2 (well-formedness is the
// parser's verdict, not ours) and queried with XPath.
#include "SvgPictureWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

#include "WriterTestSupport.h"

namespace zot::writers {
namespace {

using namespace support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

SvgDocument Picture(const SyntheticExport& e, PictureView view) {
  std::string text = WriteSvgPicture(SceneOf(e), view);
  SvgDocument doc(text);
  EXPECT_TRUE(doc.ok()) << "not well-formed XML:\n" << text.substr(0, 2000);
  return doc;
}

double Number(const std::string& text) { return std::stod(text); }

TEST(SvgPictureWriter, EveryViewIsWellFormedWithOneGroupPerPartAndALegendNamingEach) {
  const SyntheticExport e = ThreePartExport();
  for (const char* name : {"x", "y", "z", "iso"}) {
    SCOPED_TRACE(name);
    SvgDocument doc = Picture(e, *ParsePictureView(name));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.Count("//svg:g[@class='part']"), 3u);
    EXPECT_EQ(doc.Count("//svg:g[@class='part'][svg:title='\"bolt\"']/svg:g[@class='entry']"), 3u);
    EXPECT_EQ(doc.Count("//svg:g[@class='part'][svg:title='\"plate\"']/svg:g[svg:path]"), 1u);
    EXPECT_EQ(doc.Count("//svg:g[@class='part'][svg:title='\"label\"']//svg:circle"), 1u);
    EXPECT_THAT(doc.Strings("//svg:g[@class='legend']/svg:g[@class='legend-item']/svg:text"),
                ElementsAre("\"bolt\" \xc3\x97 3", "\"plate\"", "\"label\" (no mesh: marker)"));
  }
  EXPECT_FALSE(ParsePictureView("top").has_value());
}

TEST(SvgPictureWriter, LegendNamesThePartsAsTheSourceDoesTitledWithTheirIdentifiers) {
  SyntheticExport e = ThreePartExport();
  e.geometry.names = {{"bolt", "M6 <bolt>\x1b"}, {"label", "Name plate"}};
  SvgDocument doc = Picture(e, PictureView::kIso);
  ASSERT_TRUE(doc.ok());
  const std::string items = "//svg:g[@class='legend']/svg:g[@class='legend-item']";
  EXPECT_THAT(
      doc.Strings(items + "/svg:text"),
      ElementsAre("M6 <bolt>\\x1b \xc3\x97 3", "\"plate\"", "Name plate (no mesh: marker)"));
  EXPECT_THAT(doc.Strings(items + "/svg:title"), ElementsAre("\"bolt\"", "\"plate\"", "\"label\""));
  EXPECT_EQ(doc.Count("//svg:g[@class='part'][svg:title='\"bolt\"']"), 1u);
  // Without a colour from the source the picture is in the palette's: the heading
  // says so.
  EXPECT_THAT(doc.Strings("//svg:g[@class='legend']/svg:text"),
              ElementsAre("parts (palette colours)"));
}

TEST(SvgPictureWriter, EntryGroupsAreTitledWithTheirNodePath) {
  SvgDocument doc = Picture(ThreePartExport(), PictureView::kIso);
  ASSERT_TRUE(doc.ok());
  EXPECT_THAT(doc.Strings("//svg:g[@class='part'][svg:title='\"plate\"']/svg:g/svg:title"),
              ElementsAre("Plate > Rig"));
}

// Markers of entries without geometry, at (0, 0, 0), (10, 0, 0) and (0, 10, 0).
SyntheticExport ThreeMarkers() {
  SyntheticExport e;
  e.decoded.entries = {Entry({1, 4}, "PART", "a", MakePlacement(kUnturned, {0, 0, 0})),
                       Entry({2, 4}, "PART", "b", MakePlacement(kUnturned, {10, 0, 0})),
                       Entry({3, 4}, "PART", "c", MakePlacement(kUnturned, {0, 10, 0}))};
  return e;
}

struct Marker {
  double x, y;
};

std::vector<Marker> Markers(const SvgDocument& doc) {
  std::vector<Marker> markers;
  for (const char* part : {"\"a\"", "\"b\"", "\"c\""}) {
    const std::string at = "//svg:g[svg:title='" + std::string(part) + "']//svg:circle/";
    std::vector<std::string> x = doc.Strings(at + "@cx");
    std::vector<std::string> y = doc.Strings(at + "@cy");
    EXPECT_EQ(x.size(), 1u) << part;
    if (x.size() == 1 && y.size() == 1) markers.push_back({Number(x[0]), Number(y[0])});
  }
  return markers;
}

TEST(SvgPictureWriter, MarkersSitAtTheEntriesOriginsSeenFromTheView) {
  SvgDocument top = Picture(ThreeMarkers(), PictureView::kZ);
  ASSERT_TRUE(top.ok());
  std::vector<Marker> m = Markers(top);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_GT(m[1].x, m[0].x) << "x runs to the right";
  EXPECT_DOUBLE_EQ(m[1].y, m[0].y);
  EXPECT_LT(m[2].y, m[0].y) << "y runs up, which is towards the top of the picture";
  EXPECT_DOUBLE_EQ(m[2].x, m[0].x);
  EXPECT_NEAR(m[1].x - m[0].x, m[0].y - m[2].y, 0.1) << "one scale for both axes";

  SvgDocument side = Picture(ThreeMarkers(), PictureView::kX);
  ASSERT_TRUE(side.ok());
  m = Markers(side);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_DOUBLE_EQ(m[1].x, m[0].x) << "seen from +x, a step along x does not move";
  EXPECT_DOUBLE_EQ(m[1].y, m[0].y);
  EXPECT_GT(m[2].x, m[0].x) << "y runs to the right";
}

// Two bolts, the first 10 above the second along z.
SyntheticExport StackedBolts() {
  SyntheticExport e;
  e.decoded.entries = {Entry({1, 3}, "FILE", "bolt", MakePlacement(kUnturned, {0, 0, 10})),
                       Entry({2, 3}, "FILE", "bolt", MakePlacement(kUnturned, {0, 0, 0}))};
  e.names = {{1, "Upper"}, {2, "Lower"}, {3, "Stack"}};
  e.geometry.meshes["bolt"] = Tetrahedron();
  return e;
}

TEST(SvgPictureWriter, NearerEntriesAreDrawnOverFartherOnes) {
  SvgDocument top = Picture(StackedBolts(), PictureView::kZ);
  ASSERT_TRUE(top.ok());
  EXPECT_THAT(top.Strings("//svg:g[@class='entry']/svg:title"),
              ElementsAre("Lower > Stack", "Upper > Stack"));
  SvgDocument front = Picture(StackedBolts(), PictureView::kY);
  ASSERT_TRUE(front.ok());
  // Seen from -y the two bolts do not overlap; both are drawn, one above the other.
  std::vector<std::string> upper = front.Strings("//svg:g[svg:title='Upper > Stack']/svg:path/@d");
  std::vector<std::string> lower = front.Strings("//svg:g[svg:title='Lower > Stack']/svg:path/@d");
  EXPECT_EQ(upper.size(), lower.size());
  EXPECT_NE(upper, lower);
  // Seen from +z they cover the same place: the same corners.
  std::vector<std::string> upperTop = top.Strings("//svg:g[svg:title='Upper > Stack']/svg:path/@d");
  std::vector<std::string> lowerTop = top.Strings("//svg:g[svg:title='Lower > Stack']/svg:path/@d");
  std::sort(upperTop.begin(), upperTop.end());
  std::sort(lowerTop.begin(), lowerTop.end());
  EXPECT_EQ(upperTop, lowerTop);
}

// Seen from +z: the plate (4 x 2) over two bolts, one wholly beneath it and one
// reaching out from beneath it by half a unit. Each bolt shows one face this way.
TEST(SvgPictureWriter, TriangleWhollyBehindAnotherIsLeftOutWhileOnePartlyVisibleStays) {
  SyntheticExport e;
  e.decoded.entries = {Entry({1, 4}, "PART", "plate", MakePlacement(kUnturned, {0, 0, 0})),
                       Entry({2, 4}, "PART", "bolt", MakePlacement(kUnturned, {1, 0.5, -2})),
                       Entry({3, 4}, "PART", "bolt", MakePlacement(kUnturned, {3.5, 0.5, -2}))};
  e.names = {{1, "Plate"}, {2, "Beneath"}, {3, "Reaching out"}, {4, "Rig"}};
  e.geometry.meshes["plate"] = Plate();
  e.geometry.meshes["bolt"] = Tetrahedron();
  SvgDocument doc = Picture(e, PictureView::kZ);
  ASSERT_TRUE(doc.ok());
  const auto drawn = [&](const std::string& entry) {
    return doc.Count("//svg:g[@class='entry'][svg:title='" + entry + " > Rig']/svg:path");
  };
  EXPECT_EQ(drawn("Beneath"), 0u);
  EXPECT_EQ(drawn("Reaching out"), 1u);
  EXPECT_GE(drawn("Plate"), 2u) << "its top";
}

// Triangles are written in fractions of a unit that their group scales back: a
// corner at an entry's origin lands where that entry's marker would.
TEST(SvgPictureWriter, TrianglesAndMarkersShareThePicturesUnits) {
  SyntheticExport e;
  e.decoded.entries = {Entry({1, 3}, "PART", "plate", MakePlacement(kUnturned, {0, 0, -0.5})),
                       Entry({2, 3}, "PART", "pin", MakePlacement(kUnturned, {0, 0, 0}))};
  e.geometry.meshes["plate"] = Plate();
  SvgDocument doc = Picture(e, PictureView::kZ);
  ASSERT_TRUE(doc.ok());
  const std::vector<std::string> scale = doc.Strings("//svg:g[svg:title='\"plate\"']/@transform");
  ASSERT_EQ(scale.size(), 1u);
  ASSERT_EQ(scale[0].rfind("scale(", 0), 0u) << scale[0];
  const double factor = Number(scale[0].substr(6));
  // The top's first triangle starts at the plate's corner (0, 0, 0.5), placed at the
  // pin's origin.
  std::vector<std::string> paths = doc.Strings("//svg:g[svg:title='\"plate\"']//svg:path/@d");
  ASSERT_FALSE(paths.empty());
  std::vector<double> corners;
  for (const std::string& d : paths) {
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(d.c_str(), "M%lf %lf", &x, &y), 2) << d;
    corners.insert(corners.end(), {x * factor, y * factor});
  }
  const std::vector<std::string> cx = doc.Strings("//svg:circle/@cx");
  const std::vector<std::string> cy = doc.Strings("//svg:circle/@cy");
  ASSERT_EQ(cx.size(), 1u);
  ASSERT_EQ(cy.size(), 1u);
  bool met = false;
  for (std::size_t k = 0; k + 1 < corners.size(); k += 2) {
    met = met || (std::fabs(corners[k] - Number(cx[0])) < 0.2 &&
                  std::fabs(corners[k + 1] - Number(cy[0])) < 0.2);
  }
  EXPECT_TRUE(met) << "no triangle starts at the marker (" << cx[0] << ", " << cy[0] << ")";
}

TEST(SvgPictureWriter, TrianglesEdgeOnOrFacingAwayAreLeftOut) {
  // The tetrahedron's faces lie in x = 0, y = 0 and z = 0, and the fourth faces
  // +x +y +z. Its normals tell the outside; without them only edge-on faces go.
  struct Case {
    const char* what;
    bool normals;
    std::array<double, 9> linear;
    PictureView view;
    std::size_t drawn;
  } cases[] = {
      {"from +z: z = 0 faces away, two edge-on", true, kUnturned, PictureView::kZ, 1},
      {"from +z without normals: only the edge-on go", false, kUnturned, PictureView::kZ, 2},
      {"iso: the three faces in the planes face away", true, kUnturned, PictureView::kIso, 1},
      {"iso without normals: all four are drawn", false, kUnturned, PictureView::kIso, 4},
      // Mirrored in x = 0, the slanted face looks to -x +y +z, the x = 0 face to +x.
      {"mirrored, from +x: only the x = 0 face looks this way", true, kMirrorX, PictureView::kX, 1},
      {"mirrored, iso", true, kMirrorX, PictureView::kIso, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = StackedBolts();
    e.decoded.entries.resize(1);
    e.decoded.entries[0].placement = MakePlacement(c.linear, {0, 0, 0});
    if (!c.normals) e.geometry.meshes["bolt"].normals.clear();
    SvgDocument doc = Picture(e, c.view);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.Count("//svg:g[@class='entry']/svg:path"), c.drawn);
  }
}

// Shading by the corners' positions would give every face of the tetrahedron its own
// colour; the source's normals, here all one direction, shade them as one surface.
TEST(SvgPictureWriter, SourceNormalsShadeASurfaceEvenly) {
  for (bool normals : {true, false}) {
    SCOPED_TRACE(normals ? "one normal for all" : "no normals");
    SyntheticExport e = StackedBolts();
    e.decoded.entries.resize(1);
    tool::TriangleMesh& mesh = e.geometry.meshes["bolt"];
    mesh.normals.clear();
    if (normals) {
      for (int v = 0; v < 4; ++v) mesh.normals.insert(mesh.normals.end(), {0.6f, 0.8f, 0.f});
    }
    SvgDocument doc = Picture(e, PictureView::kIso);
    ASSERT_TRUE(doc.ok());
    const std::vector<std::string> colours = doc.Strings("//svg:g[@class='entry']/svg:path/@color");
    ASSERT_FALSE(colours.empty());
    const std::set<std::string> distinct(colours.begin(), colours.end());
    EXPECT_EQ(distinct.size() == 1, normals) << colours.size() << " faces drawn";
  }
}

// The channels of a colour written "#rrggbb".
std::array<unsigned, 3> Channels(const std::string& colour) {
  std::array<unsigned, 3> rgb{};
  EXPECT_EQ(std::sscanf(colour.c_str(), "#%2x%2x%2x", &rgb[0], &rgb[1], &rgb[2]), 3) << colour;
  return rgb;
}

// Which of red, blue and neither (the palette) the colours are in: a pure red or blue
// source colour shades to that channel alone.
std::set<std::string> Hues(const std::vector<std::string>& colours) {
  std::set<std::string> hues;
  for (const std::string& colour : colours) {
    const std::array<unsigned, 3> c = Channels(colour);
    hues.insert(c[1] == 0 && c[2] == 0 ? "red" : c[0] == 0 && c[1] == 0 ? "blue" : "palette");
  }
  return hues;
}

// The picture is in the source's colours as the glTF scene is: an occurrence's over
// its run's over its part's, the palette where there is none; the swatch shows a
// part's first entry's commonest colour; the heading says whose colours are shown.
TEST(SvgPictureWriter, TrianglesTakeTheSourcesColoursAndTheHeadingSaysWhose) {
  tool::SurfaceMaterial red;
  red.baseColour = {1, 0, 0, 1};
  tool::SurfaceMaterial blue;
  blue.baseColour = {0, 0, 1, 1};
  struct Case {
    const char* what;
    bool coloured;   // the bolt red, its second placement blue, the plate's first run blue
    bool everyPart;  // the plate and the label red too
    const char* heading;
  } cases[] = {
      {"no source colour", false, false, "parts (palette colours)"},
      {"some parts coloured", true, false, "parts (source colours, else palette)"},
      {"every part coloured", true, true, "parts (source colours)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    for (tool::TriangleMesh* mesh : {&e.geometry.meshes["bolt"], &e.geometry.meshes["plate"]}) {
      mesh->normals.clear();  // shaded by the corners: every shade of one hue
    }
    if (c.coloured) {
      e.geometry.materials = {red, blue};
      e.geometry.partMaterials["bolt"] = 0;
      e.geometry.meshes["plate"].runs = {{0, 6, 1}, {6, 30, std::nullopt}};
      e.geometry.occurrenceMaterials["bolt-2"] = 1;
    }
    if (c.everyPart) {
      e.geometry.partMaterials["plate"] = 0;
      e.geometry.partMaterials["label"] = 0;
    }
    NodeSources sources;
    sources[2].identifier = "bolt-2";  // Bolt.2's instance
    auto scene = MakeExportScene(e.decoded.entries, e.names, e.geometry, sources);
    ASSERT_TRUE(scene.ok()) << scene.error().message;
    SvgDocument doc(WriteSvgPicture(scene.value(), PictureView::kIso));
    ASSERT_TRUE(doc.ok());
    EXPECT_THAT(doc.Strings("//svg:g[@class='legend']/svg:text"), ElementsAre(c.heading));
    const auto entryHues = [&](const std::string& owner) {
      return Hues(doc.Strings("//svg:g[@class='entry'][starts-with(svg:title, '" + owner +
                              " ')]/svg:path/@color"));
    };
    using HueSet = std::set<std::string>;
    if (!c.coloured) {
      EXPECT_EQ(entryHues("Bolt.1"), HueSet({"palette"}));
      EXPECT_EQ(entryHues("Plate"), HueSet({"palette"}));
      continue;
    }
    EXPECT_EQ(entryHues("Bolt.1"), HueSet({"red"}));
    EXPECT_EQ(entryHues("Bolt.2"), HueSet({"blue"})) << "the occurrence's colour wins";
    EXPECT_EQ(entryHues("Bolt.3"), HueSet({"red"}));
    EXPECT_EQ(entryHues("Plate"), HueSet({"blue", c.everyPart ? "red" : "palette"}));
    EXPECT_THAT(doc.Strings("//svg:g[@class='legend-item'][svg:title='\"bolt\"']/svg:rect/@fill"),
                ElementsAre("#ff0000"));
  }
}

TEST(SvgPictureWriter, TextFromTheExportIsEscapedIntoWellFormedXml) {
  SyntheticExport e = ThreeMarkers();
  e.decoded.entries[0].identifier = "<a & \"b\">";
  e.decoded.entries[1].identifier = std::string("\xff\xfe\x00\x01", 4);
  e.names = {{1, "x]]></title><script>"}, {4, "\xef\xbf\xbe"}};
  e.geometry.lengthUnit = "m\x1b[31m";
  SvgDocument doc = Picture(e, PictureView::kIso);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Count("//svg:script"), 0u);
  EXPECT_THAT(doc.Strings("//svg:g[@class='legend']//svg:text"),
              ::testing::Contains("\"<a & \\\"b\\\">\" (no mesh: marker)"));
  EXPECT_THAT(doc.Strings("//svg:g[@class='entry']/svg:title"),
              ::testing::Contains("x]]></title><script> > \xef\xbf\xbd"));
}

TEST(SvgPictureWriter, EmptyExportIsAnEmptyPictureWithAnEmptyLegend) {
  SyntheticExport e;
  SvgDocument doc = Picture(e, PictureView::kIso);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Count("//svg:g[@class='part']"), 0u);
  EXPECT_EQ(doc.Count("//svg:g[@class='legend']"), 1u);
}

}  // namespace
}  // namespace zot::writers
