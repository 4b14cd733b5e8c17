// Validation of a decoded export sequence against what every export guarantees:
// node identifier records laid out in full (time-stamp length 4, no bytes after the
// storage name); at least one node and one entry; every node number of an entry and
// of the active object sequence within 1..N; each entry's numbers strictly rising
// from the owner to the root, ending at N; a known document-type tag; finite
// placement coefficients; the numbers used by the entries forming the tail
// lowest..N of the node table, every one of them on some entry's path, with the
// active object sequence inside that tail; each child numbered below the active
// node; and nothing after the last child block.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "DecodedExport.h"

namespace zot::reader {

// One failed check: where in the input, and what failed.
struct Finding {
  std::size_t offset = 0;
  std::string message;  // "entry 2, node number 2: expected a number in 1..4, found 7"
};

struct ValidationReport {
  // At most kMaxFindings, in the order of the input.
  static constexpr std::size_t kMaxFindings = 32;

  bool ok() const { return findings.empty(); }
  // One finding per line, "at byte 212: ...", then a line for what was left out.
  std::string ToString() const;

  std::vector<Finding> findings;
  std::size_t unreported = 0;  // failures beyond kMaxFindings
};

ValidationReport ValidateExport(const DecodedExport& decoded);

}  // namespace zot::reader
