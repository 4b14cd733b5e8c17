// The real files the importer tests read, fetched into the build tree by
// scripts/fetch-test-data.sh (the fetch_test_data test runs it first).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zot::testdata {

// The CAx-IF AS1 assembly (AP214): sub-assemblies, shared bolts and nuts, 18 part
// occurrences.
constexpr const char* kAs1 = "cax-if/as1-oc-214.stp";
// The CAx-IF S1 assembly split over one file per part and sub-assembly.
constexpr const char* kSplitS1 = "cax-if/s1-c5-214/s1-c5-214.stp";
// The fetched KiCad STEP models (a folder). Among them five whose FILE_NAME is not as
// the format says, one whose product name a CRLF line break splits.
constexpr const char* kKicadFolder = "kicad";
// The Khronos 2CylinderEngine (binary glTF): a CAD engine assembly of 82 nodes whose
// meshes are shared.
constexpr const char* kEngine = "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// KiCad footprint models that colour the faces of their parts (a black body with tin
// leads and the like), and two that colour the solids of a part.
constexpr const char* kKicadModels[] = {"kicad/SOIC-8_3.9x4.9mm_P1.27mm.step",
                                        "kicad/SOT-23.step",
                                        "kicad/TO-220-3_Vertical.step",
                                        "kicad/R_0603_1608Metric.step",
                                        "kicad/C_0805_2012Metric.step",
                                        "kicad/LED_D5.0mm.step",
                                        "kicad/Fuseholder_Schurter_0031.7701.xx.step",
                                        "kicad/Indicator_PUI_AI-1440-TWT-24V-2-R.step"};

// glb models whose one mesh is Draco-compressed: a bunny, a monkey's head and a
// textured logo.
constexpr const char* kDracoModels[] = {"pmndrs/bunny.glb", "pmndrs/suzi.glb", "pmndrs/pmndrs.glb"};

inline std::filesystem::path Path(const std::string& relative) {
  return std::filesystem::path(ZOT_TEST_DATA_DIR) / relative;
}

}  // namespace zot::testdata

// Skips the test when the fetched file `path` is missing: its registry could not be
// reached.
#define ZOT_SKIP_WITHOUT(path)                                                         \
  if (!std::filesystem::exists(path))                                                  \
  GTEST_SKIP() << (path) << " is missing: scripts/fetch-test-data.sh could not reach " \
               << "its registry"
