// The STEP road through the XCAF host against the road through the in-memory host
// built from the file's description: on every fetched STEP file, with no active path
// and with the deepest node active, both give the same export sequence, or the same
// error; decoded beside it the same node names; and drawn with the geometry the same
// glTF and SVG scenes and the same summary (what zotprs info prints). Each fetched set
// of files is a test of its own, so that the sets run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Summary.h>

#include "NodeTableReset.h"

namespace zot::files {
namespace {

namespace fs = std::filesystem;

// The export of `path`'s assembly, or its error's message prefixed with "error: ". The
// node table is reset first, so that every export numbers its nodes from 1, as the
// first export of a process does.
std::string ExportOn(const fs::path& path, bool describedHost,
                     const std::optional<std::string>& active) {
  LoadOptions options;
  options.describedHost = describedHost;
  options.active = active;
  auto assembly = Assembly::Load(path.string(), options);
  if (!assembly) return "error: " + assembly.error().message;
  ProdNavV4Inspector::ResetNodeTable();
  auto sequence = Export(assembly.value());
  if (!sequence) return "error: " + sequence.error().message;
  const std::string_view bytes = sequence.value().bytes();
  return std::string(bytes);
}

// The names from the root down to the node with the most-nested identifier whose every
// ancestor is a node too, '/'-separated; absent when the sequence names none.
std::optional<std::string> DeepestNamedPath(const fs::path& path, const std::string& bytes) {
  LoadOptions options;
  options.describedHost = true;
  auto assembly = Assembly::Load(path.string(), options);
  if (!assembly) return std::nullopt;
  auto decoded = Decode(bytes, "", &assembly.value());
  if (!decoded || decoded.value().nodes.empty()) return std::nullopt;
  std::map<std::string, std::string> nameOf;  // identifier -> name
  for (const Node& node : decoded.value().nodes)
    if (node.has_record && !node.name.empty()) nameOf.emplace(node.identifier, node.name);
  // The root stands for the file and is named after it.
  const std::string root = path.filename().string();
  std::optional<std::string> best;
  std::size_t bestDepth = 0;
  for (const auto& [identifier, name] : nameOf) {
    if (identifier == root) continue;
    std::string names = root;
    std::size_t depth = 0;
    bool complete = true;
    for (std::size_t end = 0; complete && end != std::string::npos; ++depth) {
      end = identifier.find('/', depth == 0 ? 0 : end + 1);
      auto prefix = nameOf.find(identifier.substr(0, end));
      complete = prefix != nameOf.end();
      if (complete) names += "/" + prefix->second;
    }
    if (complete && depth > bestDepth) {
      best = names;
      bestDepth = depth;
    }
  }
  return best;
}

// The nodes' names of `path`'s export, decoded beside its assembly: on the XCAF road
// the names come from a description made only when the decoding asks for it.
std::vector<std::string> NodeNamesOn(const fs::path& path, bool describedHost) {
  LoadOptions options;
  options.describedHost = describedHost;
  auto assembly = Assembly::Load(path.string(), options);
  if (!assembly) return {"error: " + assembly.error().message};
  ProdNavV4Inspector::ResetNodeTable();
  auto sequence = Export(assembly.value());
  if (!sequence) return {"error: " + sequence.error().message};
  auto decoded = Decode(sequence.value().bytes(), "", &assembly.value());
  if (!decoded) return {"error: " + decoded.error().message};
  std::vector<std::string> names;
  for (const Node& node : decoded.value().nodes) names.push_back(node.name);
  return names;
}

// What `path` gives through one road, loaded with its geometry: the glTF and SVG
// scenes and the JSON summary, each "error: " and the message when it fails.
struct Outputs {
  std::string gltf;
  std::string svg;
  std::string info;
};

Outputs OutputsOn(const fs::path& path, bool describedHost) {
  LoadOptions options;
  options.describedHost = describedHost;
  options.geometry = true;
  auto assembly = Assembly::Load(path.string(), options);
  if (!assembly) return {"error: " + assembly.error().message, {}, {}};
  ProdNavV4Inspector::ResetNodeTable();
  auto sequence = Export(assembly.value());
  if (!sequence) return {"error: " + sequence.error().message, {}, {}};
  const std::string_view bytes = sequence.value().bytes();
  const auto scene = [&](SceneFormat format) {
    SceneOptions scene;
    scene.format = format;
    auto written = WriteScene(bytes, &assembly.value(), scene);
    return written ? written.value() : "error: " + written.error().message;
  };
  Outputs outputs{scene(SceneFormat::kGltf), scene(SceneFormat::kSvg), {}};
  auto summary = Summarize(bytes, path.filename().string(), "step", &assembly.value());
  if (summary) {
    std::ostringstream json;
    WriteSummaryJson(json, summary.value());
    outputs.info = json.str();
  } else {
    outputs.info = "error: " + summary.error().message;
  }
  return outputs;
}

bool IsStepFile(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".stp" || extension == ".step";
}

// The sets scripts/fetch-test-data.sh fetches STEP files into: the CAx-IF assemblies
// (the split S1 assemblies among them), KiCad's models, the other occt-import-js test
// files, FreeCAD's component models and Open CASCADE's samples; then every STEP file
// fetched elsewhere, so that a set the fetch gains is compared too.
constexpr const char* kOthers = "others";
const char* const kStepSets[] = {"cax-if",  "kicad",     "occt-import-js",
                                 "freecad", "occt-misc", kOthers};

// The fetched STEP files of `set`, sorted.
std::vector<fs::path> StepFilesOf(const std::string& set) {
  const fs::path root(ZOT_TEST_DATA_DIR);
  std::vector<fs::path> files;
  if (!fs::exists(root)) return files;
  const auto named = std::begin(kStepSets), othersAt = std::end(kStepSets) - 1;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file() || !IsStepFile(item.path())) continue;
    const std::string top = fs::relative(item.path(), root).begin()->string();
    const bool inNamed = std::find(named, othersAt, top) != othersAt;
    if (set == kOthers ? !inNamed : top == set) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class XcafRoad : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    files_ = StepFilesOf(GetParam());
    if (files_.empty()) GTEST_SKIP() << "no STEP file was fetched into " << GetParam();
  }
  std::vector<fs::path> files_;
};

TEST_P(XcafRoad, EveryFileExportsTheSameBytesThroughBothHosts) {
  std::size_t exported = 0;
  std::size_t activeCompared = 0;
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const std::string described = ExportOn(file, true, std::nullopt);
    EXPECT_EQ(ExportOn(file, false, std::nullopt), described);
    if (described.rfind("error: ", 0) == 0) continue;
    ++exported;
    const std::optional<std::string> active = DeepestNamedPath(file, described);
    if (!active) continue;
    SCOPED_TRACE("active " + *active);
    const std::string describedActive = ExportOn(file, true, active);
    EXPECT_EQ(describedActive.rfind("error: ", 0), std::string::npos) << describedActive;
    EXPECT_EQ(ExportOn(file, false, active), describedActive);
    ++activeCompared;
  }
  EXPECT_GT(exported, 0u);
  EXPECT_GT(activeCompared, 0u);
  std::cout << GetParam() << ": " << files_.size() << " STEP files, " << exported << " exported, "
            << activeCompared << " also with an active node\n";
}

TEST_P(XcafRoad, NodesAreNamedAsOnTheDescribedRoad) {
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(NodeNamesOn(file, false), NodeNamesOn(file, true));
  }
}

TEST_P(XcafRoad, ScenesAndSummariesAreTheSameThroughBothHosts) {
  std::size_t drawn = 0;
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const Outputs described = OutputsOn(file, true);
    const Outputs xcaf = OutputsOn(file, false);
    EXPECT_EQ(xcaf.gltf, described.gltf);
    EXPECT_EQ(xcaf.svg, described.svg);
    EXPECT_EQ(xcaf.info, described.info);
    drawn += described.gltf.rfind("error: ", 0) != 0;
  }
  EXPECT_GT(drawn, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fetched, XcafRoad, ::testing::ValuesIn(kStepSets),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace zot::files
