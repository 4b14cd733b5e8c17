// Helpers of the reliability tests: running an export and reading it back with the
// reader, and a form of a decoded export that does not depend on where its node
// numbers start, so that exports made at different points of a process compare.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExportDecoder.h"
#include "ExportValidator.h"
#include "ProdNavV4.h"
#include "ZOTSequenceOctet.h"

namespace zot::test {

using SequencePtr = std::unique_ptr<_SEQUENCE_octet>;

// An export with every node number made relative to the first number of its own
// tree, and the node records of that tree only.
struct ExportShape {
  struct Entry {
    std::vector<std::int32_t> numbers;
    std::string tag;
    std::string identifier;
    std::array<double, 12> placement;
    bool operator==(const Entry& o) const {
      return numbers == o.numbers && tag == o.tag && identifier == o.identifier &&
             placement == o.placement;
    }
  };
  struct Block {
    std::int32_t child;
    std::vector<std::int32_t> instances;
    bool operator==(const Block& o) const { return child == o.child && instances == o.instances; }
  };
  std::vector<std::vector<unsigned char>> records;  // the tree's node table items
  std::vector<Entry> entries;
  bool hasActive = false;
  std::int32_t active = 0;
  std::vector<Block> blocks;

  bool operator==(const ExportShape& o) const {
    return records == o.records && entries == o.entries && hasActive == o.hasActive &&
           active == o.active && blocks == o.blocks;
  }
};

// Decodes and validates sequence; fails the test when either fails.
inline reader::DecodedExport DecodeValid(const _SEQUENCE_octet& sequence) {
  reader::DecodedExport decoded;
  const reader::ReadStatus status =
      reader::DecodeExport(sequence.data(), sequence.length(), &decoded);
  EXPECT_TRUE(status.ok()) << status.ToString();
  const reader::ValidationReport report = reader::ValidateExport(decoded);
  EXPECT_TRUE(report.ok()) << report.ToString();
  EXPECT_EQ(sequence.max(), sequence.length());
  return decoded;
}

// The shape of an export whose own tree has `nodes` nodes, the root's last.
inline ExportShape ShapeOf(const reader::DecodedExport& decoded, std::int32_t nodes) {
  ExportShape shape;
  const std::int32_t base = decoded.node_count - nodes;
  for (std::int32_t k = base; k < decoded.node_count; ++k) {
    const reader::NodeItem& item = decoded.nodes[static_cast<std::size_t>(k)];
    std::vector<unsigned char> bytes;
    if (item.record) {
      const reader::NodeRecord& r = *item.record;
      bytes.assign(r.identifier.begin(), r.identifier.end());
      bytes.push_back('|');
      bytes.insert(bytes.end(), r.storage_name.begin(), r.storage_name.end());
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(r.time_stamp >> 8 * i));
    }
    shape.records.push_back(bytes);
  }
  for (const reader::ExportEntry& e : decoded.entries) {
    ExportShape::Entry entry{{}, e.tag, e.identifier, e.placement};
    for (std::int32_t n : e.node_numbers) entry.numbers.push_back(n - base);
    shape.entries.push_back(entry);
  }
  if (decoded.active) {
    shape.hasActive = true;
    shape.active = decoded.active->active_number - base;
    for (const reader::ChildBlock& b : decoded.active->children) {
      ExportShape::Block block{b.child_number - base, {}};
      for (std::int32_t n : b.instance_numbers) block.instances.push_back(n - base);
      shape.blocks.push_back(block);
    }
  }
  return shape;
}

}  // namespace zot::test
