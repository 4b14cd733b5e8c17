/*
 * Checks a decoded export for consistency and records failed checks with the byte offset they
 * concern. ValidateExport runs a Validator over the DecodedExport, and its checks hand failures to
 * a FindingSink, which fills the ValidationReport. A failed check does not stop the later ones.
 * The checks share the node count N and the lowest node number used by the entries, which is final
 * only after the entry pass. Offsets inside a part are computed from the part's own offset and the
 * sizes in ExportFormat.h.
 */
#include "ExportValidator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "DocumentTags.h"
#include "ExportFormat.h"

namespace zot::reader {
namespace {

namespace fmt = zot::format;

std::string Range(std::int64_t low, std::int64_t high) {
  return std::to_string(low) + ".." + std::to_string(high);
}

// "inf", "-inf" or "nan".
std::string NonFinite(double value) {
  // NaN has to be tested first: it compares false with 0, so the next line would call it "inf".
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

// The one place where failed checks register; keeps the first kMaxFindings.
class FindingSink {
 public:
  explicit FindingSink(ValidationReport* report) : report_(report) {}

  void Report(std::size_t offset, const std::string& what, const std::string& expected,
              const std::string& found) {
    // Of 40 failures the first 32 are kept and unreported ends at 8, so that ToString can tell how
    // many were left out.
    if (report_->findings.size() >= ValidationReport::kMaxFindings) {
      ++report_->unreported;
      return;
    }
    report_->findings.push_back({offset, what + ": expected " + expected + ", found " + found});
  }

 private:
  ValidationReport* report_;
};

class Validator {
 public:
  Validator(const DecodedExport& decoded, ValidationReport* report)
      : decoded_(decoded), sink_(report), n_(decoded.node_count) {}

  // CheckEntry lowers lowest_ entry by entry, and CheckTail and CheckActiveObject rely on its
  // final value. Run before the entries, they would see its starting maximum and have no tail to
  // check against.
  void Run() {
    CheckCounts();
    for (std::size_t k = 0; k < decoded_.nodes.size(); ++k) CheckNodeItem(k + 1, decoded_.nodes[k]);
    for (std::size_t i = 0; i < decoded_.entries.size(); ++i)
      CheckEntry(i + 1, decoded_.entries[i]);
    CheckTail();
    if (decoded_.active) CheckActiveObject(*decoded_.active);
  }

 private:
  bool InTable(std::int32_t number) const { return number >= 1 && number <= n_; }

  void CheckCounts() {
    if (n_ < 1) sink_.Report(0, "node count", "at least 1 (the root's node)", std::to_string(n_));
    // A negative count is clamped to 0 before the cast, which would turn -1 into a huge size. A
    // count of -1 with an empty table thus fails only the check above.
    if (decoded_.nodes.size() != static_cast<std::size_t>(std::max<std::int32_t>(n_, 0))) {
      sink_.Report(0, "node table", std::to_string(n_) + " items",
                   std::to_string(decoded_.nodes.size()));
    }
    if (decoded_.entries.empty()) {
      sink_.Report(decoded_.entry_count_offset, "entry count", "at least 1", "0");
    }
  }

  void CheckNodeItem(std::size_t number, const NodeItem& item) {
    // An item without a record is accepted here; the layout rules concern records only.
    if (!item.record) return;
    const NodeRecord& record = *item.record;
    std::string what = "node record " + std::to_string(number);
    std::size_t record_offset = item.offset + fmt::export_sequence::kItemLengthSize;
    std::size_t after_id =
        record_offset + fmt::node_record::kIdBytesOffset + record.identifier.size();
    if (record.time_stamp_length != static_cast<std::int32_t>(fmt::node_record::kTimeStampLength)) {
      sink_.Report(after_id + fmt::node_record::kTimeStampLengthRel, what + ", time-stamp length",
                   std::to_string(fmt::node_record::kTimeStampLength),
                   std::to_string(record.time_stamp_length));
    }
    // The item length is the field blamed for leftover bytes. By the message's sum, a 10-byte
    // identifier and a 6-byte storage name use 32 bytes, so an item of 35 leaves 3.
    if (record.trailing_bytes != 0) {
      std::size_t used =
          fmt::node_record::kFixedSize + record.identifier.size() + record.storage_name.size();
      sink_.Report(item.offset, what + ", item length",
                   std::to_string(used) + " (16 + identifier + storage-name bytes)",
                   std::to_string(item.length));
    }
  }

  // i counts from 0 and may equal the number of node numbers: the result is then the offset just
  // past them, where the tag starts.
  static std::size_t NumberOffset(const ExportEntry& entry, std::size_t i) {
    return entry.offset + fmt::entry::kNumbersOffset + i * fmt::kNodeNumberSize;
  }

  void CheckEntry(std::size_t index, const ExportEntry& entry) {
    std::string what = "entry " + std::to_string(index);
    const auto& numbers = entry.node_numbers;
    if (numbers.empty()) {
      sink_.Report(entry.offset, what + ", number count", "at least 1 (owner to root)", "0");
    }
    // One number can fail several tests. With N = 8, the path 5, 6, -1 gives three findings for
    // -1: outside 1..8, not above 6, and not the root's number.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      auto number_what = [&] { return what + ", node number " + std::to_string(i + 1); };
      if (!InTable(numbers[i])) {
        sink_.Report(NumberOffset(entry, i), number_what(), "a number in " + Range(1, n_),
                     std::to_string(numbers[i]));
      } else {
        // Only numbers inside the table count: a stray -5 would stretch the tail below node 1 and
        // break the indexing in CheckTail.
        lowest_ = std::min(lowest_, numbers[i]);
      }
      // Each node is numbered after its descendants, so a path rises towards the root.
      if (i > 0 && numbers[i] <= numbers[i - 1]) {
        sink_.Report(NumberOffset(entry, i), number_what(),
                     "a number above " + std::to_string(numbers[i - 1]),
                     std::to_string(numbers[i]));
      }
    }
    // A rising path inside the table may still stop short of the root: with N = 8, the path 5, 6
    // passes the loop and fails here.
    if (!numbers.empty() && numbers.back() != n_) {
      sink_.Report(NumberOffset(entry, numbers.size() - 1), what + ", last node number",
                   std::to_string(n_) + " (the root's)", std::to_string(numbers.back()));
    }
    const std::size_t tag_offset = NumberOffset(entry, numbers.size());
    if (!DocumentTypeOfTag(entry.tag)) {
      sink_.Report(tag_offset, what + ", document-type tag", "\"PART\", \"FILE\" or \"DBMS\"",
                   "\"" + EscapeBytes(entry.tag) + "\"");
    }
    // A placement composed of huge coefficients can overflow to infinity, and
    // infinities to NaN; no consumer can place a representation with either.
    const std::size_t placement_offset =
        tag_offset + fmt::kTagSize + fmt::kInt32Size + entry.identifier.size();
    for (std::size_t k = 0; k < entry.placement.size(); ++k) {
      if (std::isfinite(entry.placement[k])) continue;
      sink_.Report(placement_offset + k * fmt::kDoubleSize,
                   what + ", placement coefficient " + std::to_string(k), "a finite number",
                   NonFinite(entry.placement[k]));
    }
  }

  // The export's own tree takes the highest numbers, lowest..N, and every node of
  // it lies on the path of some entry, so the entries use each of those numbers.
  void CheckTail() {
    if (lowest_ > n_) return;  // no usable entry number
    // The loop below indexes nodes by number, so the table must hold all N items; CheckCounts has
    // already reported a mismatch. This also ties the size of used to items present, not to a bare
    // count from the input.
    if (decoded_.nodes.size() != static_cast<std::size_t>(n_)) return;
    // Slot i stands for node lowest_ + i. With N = 8 and the paths 5, 6, 8 and 8 alone, lowest_ is
    // 5 and the four slots stand for 5..8; slot 2 stays false, so node 7 is reported.
    std::vector<bool> used(static_cast<std::size_t>(n_ - lowest_) + 1, false);
    for (const ExportEntry& entry : decoded_.entries) {
      for (std::int32_t number : entry.node_numbers) {
        if (InTable(number)) used[static_cast<std::size_t>(number - lowest_)] = true;
      }
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
      if (used[i]) continue;
      std::int32_t number = lowest_ + static_cast<std::int32_t>(i);
      sink_.Report(decoded_.nodes[static_cast<std::size_t>(number - 1)].offset,
                   "node " + std::to_string(number),
                   "on the path of an entry, as every node of the tail " + Range(lowest_, n_),
                   "none");
    }
  }

  // A number of the active object sequence names a node of the export's own tree.
  // what() names the field; it is called only on failure.
  template <typename What>
  void CheckTreeNumber(std::size_t offset, What what, std::int32_t number) {
    // Without a usable entry number no tail is known, and the range widens to the whole table,
    // 1..N.
    std::int32_t low = lowest_ <= n_ ? lowest_ : 1;
    if (number < low || number > n_) {
      sink_.Report(offset, what(), "a number in " + Range(low, n_) + " (the export's own nodes)",
                   std::to_string(number));
    }
  }

  void CheckActiveObject(const ActiveObject& active) {
    CheckTreeNumber(
        active.offset + fmt::active_sequence::kActiveNumberOffset,
        [] { return std::string("active node number"); }, active.active_number);
    for (std::size_t j = 0; j < active.children.size(); ++j) {
      const ChildBlock& block = active.children[j];
      std::string what = "child block " + std::to_string(j + 1);
      CheckTreeNumber(
          block.offset, [&] { return what + ", child node number"; }, block.child_number);
      // Tested apart from the tree range, so one child number can bring two findings at the same
      // offset: with N = 8 and active node 8, child 9 fails both.
      if (block.child_number >= active.active_number) {
        sink_.Report(block.offset, what + ", child node number",
                     "a number below the active node's " + std::to_string(active.active_number),
                     std::to_string(block.child_number));
      }
      for (std::size_t i = 0; i < block.instance_numbers.size(); ++i) {
        CheckTreeNumber(
            block.offset + fmt::active_sequence::kBlockHeaderSize + i * fmt::kNodeNumberSize,
            [&] { return what + ", instance node number " + std::to_string(i + 1); },
            block.instance_numbers[i]);
      }
    }
    if (active.trailing_bytes != 0) {
      // The leftover bytes end the input, so the first of them lies that many before its end: 4
      // left of 500 gives offset 496.
      sink_.Report(decoded_.size - active.trailing_bytes, "active object sequence",
                   "its end after the last child block",
                   std::to_string(active.trailing_bytes) + " more bytes");
    }
  }

  const DecodedExport& decoded_;
  FindingSink sink_;
  std::int32_t n_;
  // Lowest in-table node number seen in the entries; the starting maximum stands for none.
  std::int32_t lowest_ = std::numeric_limits<std::int32_t>::max();
};

}  // namespace

std::string ValidationReport::ToString() const {
  // Looking at findings alone is enough, as unreported grows only once findings is full.
  if (ok()) return "OK";
  std::string text;
  for (const Finding& finding : findings) {
    text += "at byte " + std::to_string(finding.offset) + ": " + finding.message + "\n";
  }
  if (unreported != 0) {
    text += "and " + std::to_string(unreported) +
            (unreported == 1 ? " more failure\n" : " more failures\n");
  }
  return text;
}

ValidationReport ValidateExport(const DecodedExport& decoded) {
  ValidationReport report;
  Validator(decoded, &report).Run();
  return report;
}

}  // namespace zot::reader
