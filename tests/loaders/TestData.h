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
// Real KiCad STEP models (a folder): five whose FILE_NAME is not as the format says,
// one whose product name a CRLF line break splits.
constexpr const char* kKicadModels = "kicad";
// The Khronos 2CylinderEngine (binary glTF): a CAD engine assembly of 82 nodes whose
// meshes are shared.
constexpr const char* kEngine = "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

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
