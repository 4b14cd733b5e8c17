// An imported file run through the export, as zotprs export does, and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "AssemblyLoader.h"
#include "DecodedExport.h"
#include "ExportDecoder.h"
#include "ExportRun.h"
#include "host/Assembly.h"

namespace zot::testsupport {

struct ImportedExport {
  tool::LoadedAssembly loaded;
  reader::DecodedExport decoded;

  // The identifier bytes of node `number`'s record, as text ("" without a record).
  std::string Identifier(std::int32_t number) const {
    const reader::NodeItem& item = decoded.nodes.at(static_cast<std::size_t>(number) - 1);
    if (!item.record) return {};
    return std::string(item.record->identifier.begin(), item.record->identifier.end());
  }
};

// Loads `path`, sets `active` (a '/'-separated path; empty: none) and exports once.
// Fails the test (and returns what it has) on any error.
inline ImportedExport ExportFile(const std::string& path, const std::string& active = {}) {
  ImportedExport result;
  tool::LoadResult loaded = tool::LoadAssembly(path);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().ToString());
  if (!loaded.ok()) return result;
  result.loaded = std::move(loaded.value());
  if (!active.empty()) {
    const std::string error = tool::SetActivePath(result.loaded.description, active);
    EXPECT_EQ(error, "");
  }
  host::Assembly assembly;
  tool::BuildAssembly(result.loaded.description, assembly);
  auto sequence = tool::RunExport(assembly, 1);
  EXPECT_TRUE(sequence.ok()) << (sequence.ok() ? "" : sequence.error());
  if (!sequence.ok()) return result;
  const reader::ReadStatus status =
      reader::DecodeExport(sequence.value()->data(), sequence.value()->length(), &result.decoded);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return result;
}

}  // namespace zot::testsupport
