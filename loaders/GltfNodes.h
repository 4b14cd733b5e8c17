// A glTF file's nodes as the importer reads them, and the ways of reading them from
// the file's JSON text: a lexer of plain JSON for the top-level "nodes" array, the
// JSON library's events, or its tree. Each way reads the same values; the faster ways
// stop at what they do not take, for a slower one to read (GltfSchema.cpp chooses).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zot::tool {

// A node as the importer reads it (the checks passed its types and counts).
struct GltfNode {
  std::string name;  // empty when the node has none
  int mesh = -1;     // -1: none
  std::vector<int> children;
  // Present when the node gives them: a column-major 4x4 matrix, a translation, a
  // rotation quaternion (x, y, z, w) and a scale.
  std::optional<std::array<double, 16>> matrix;
  std::optional<std::array<double, 3>> translation;
  std::optional<std::array<double, 4>> rotation;
  std::optional<std::array<double, 3>> scale;
  nlohmann::json extras;      // null when absent
  nlohmann::json extensions;  // null when absent
};

// A file's nodes, in blocks of a fixed count rather than one array: a file of many
// nodes holds tens of megabytes of them, and freeing one block that large raises the
// allocator's threshold for the blocks it serves from its heap, which then keeps
// later large blocks (the export, the scene) resident after they are freed.
class GltfNodes {
 public:
  // A new node at the end, as GltfNode{} makes it.
  GltfNode& emplace_back() {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique<GltfNode[]>(kBlock));
    return (*this)[size_++];
  }
  GltfNode& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const GltfNode& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  GltfNode& back() { return (*this)[size_ - 1]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 2048;
  std::vector<std::unique_ptr<GltfNode[]>> blocks_;
  std::size_t size_ = 0;
};

// Empties the nodes' JSON values without allocating (ReleaseJson).
void ReleaseGltfNodes(GltfNodes& nodes);

// The first and last byte of an array in a text: its '[' and its ']'.
using GltfSpan = std::pair<std::size_t, std::size_t>;

// Each array that a "nodes" key of the top-level object holds, where the key is
// spelled without escapes. REQUIRES: `text` is valid JSON.
std::vector<GltfSpan> GltfNodesArrays(std::string_view text);

// The file's JSON `text` read the fastest way: the one top-level "nodes" array (as
// GltfNodesArrays finds it) by a lexer of plain JSON (keys and strings of printable
// ASCII without escapes, numbers converted as the JSON library converts them, each
// node's members once), the rest, with that array emptied (kept in `rest`), into
// `document` as json::parse builds it. False when the text has not one such array or
// either part holds what the lexers do not take or the checks of the nodes refuse.
bool ReadGltfNodesFromText(std::string_view text, nlohmann::json& document, GltfNodes& nodes,
                           std::string& rest);

// The same from the JSON library's events over the whole text: false at a second
// top-level "nodes", at what the checks of the nodes refuse, and at a syntax error.
bool ReadGltfNodesAsEvents(std::string_view text, nlohmann::json& document, GltfNodes& nodes);

// A node of the library's tree. REQUIRES: it passed the checks of the nodes; its
// extras and extensions are moved out.
GltfNode GltfNodeOf(nlohmann::json& node);

}  // namespace zot::tool
