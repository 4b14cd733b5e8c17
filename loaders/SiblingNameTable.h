// The table of sibling names with which the assembly file's reader finds a name
// given twice among one instance's children.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InstanceDescription.h"

namespace zot::tool::assembly {

// The names of one instance's children, to find a name given twice: an
// open-addressing table of child indices with their names' hashes, so that adding a
// name costs one short probe and no allocation of its own, at any number of siblings.
// Indices stay valid while the children's vector grows.
class SiblingNameTable {
 public:
  explicit SiblingNameTable(const std::vector<InstanceDescription>& children)
      : children_(children) {}

  static std::size_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }

  // Brings the slot for `hash` into the cache: a large table misses on every probe,
  // and a child's name is read well before the child ends and is added.
  void Prefetch(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
  }

  // The index of an earlier child with the name of child `index`, if any; otherwise
  // adds child `index`. REQUIRES: hash == Hash(that child's name).
  std::optional<std::size_t> Add(std::size_t index, std::size_t hash) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const std::string& name = children_[index].name;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.index == kEmpty) {
        slot = Slot{hash, index};
        ++count_;
        return std::nullopt;
      }
      if (slot.hash == hash && children_[slot.index].name == name) return slot.index;
    }
  }

 private:
  static constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
  struct Slot {
    std::size_t hash = 0;
    std::size_t index = kEmpty;
  };

  // Doubles the table (a power of two, at most half full), placing each index anew by
  // its stored hash.
  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.index == kEmpty) continue;
      std::size_t at = slot.hash & mask;
      while (slots_[at].index != kEmpty) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  const std::vector<InstanceDescription>& children_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace zot::tool::assembly
