// docs/formats.md shows the first bytes of the worked example's export as an annotated
// dump. The dump is made here from docs/examples/worked-example.json, exported by the
// zotprs binary in a process of its own (so numbering starts at 1), and must equal the
// block in the page. Run with ZOT_UPDATE_DOCS=1 to write the block into the page.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ExportDecoder.h"
#include "ExportFormat.h"

namespace zot::tool {
namespace {

namespace fs = std::filesystem;

// Both markers include their newline, so the text between them is whole lines and compares
// directly with Dump's output.
constexpr char kBegin[] = "<!-- worked-example dump: made by tests/tools/FormatsDocTest.cpp -->\n";
constexpr char kEnd[] = "<!-- end of the worked-example dump -->\n";
// Twelve bytes take 35 characters in hex (12 * 3 - 1), which fits the 49-character column in Row.
constexpr std::size_t kBytesPerLine = 12;

// ZOT_SOURCE_DIR in the environment takes precedence over the directory compiled in.
fs::path SourceDir() {
  const char* dir = std::getenv("ZOT_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(ZOT_SOURCE_DIR_FALLBACK);
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string,
// which the test then catches by the size check or the missing marker.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines of "offset  bytes  field", the bytes wrapped at kBytesPerLine.
class Dump {
 public:
  // Opens the code fence that Finish closes, so Finish has to come last.
  explicit Dump(const std::string& bytes) : bytes_(bytes) {
    out_ << "```\n" << Row("offset", "bytes", "field");
  }

  // The range from offset to offset + size must lie within the bytes, as the indexing does not
  // check it. A size of 30 gives three rows, of 12, 12 and 6 bytes, at offset, offset + 12 and
  // offset + 24.
  void Field(std::size_t offset, std::size_t size, const std::string& what) {
    // The test for done == 0 gives an empty field one row too, so a zero-length string still shows
    // its description.
    for (std::size_t done = 0; done < size || done == 0; done += kBytesPerLine) {
      std::string hex;
      for (std::size_t i = done; i < size && i < done + kBytesPerLine; ++i) {
        char byte[4];
        // Two digits, a space and the terminator fill the four characters. Without the cast, a
        // byte such as 0xff could be sign-extended and print as ffffffff.
        std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned char>(bytes_[offset + i]));
        hex += byte;
      }
      // Drops the space after the last byte; pop_back on an empty string would be undefined.
      if (!hex.empty()) hex.pop_back();
      out_ << Row(std::to_string(offset + done), hex, done == 0 ? what : "");
      if (size == 0) break;
    }
  }
  // The first bytes of a field, then "..".
  void Start(std::size_t offset, std::size_t shown, const std::string& what) {
    std::string hex;
    for (std::size_t i = 0; i < shown; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned char>(bytes_[offset + i]));
      hex += byte;
    }
    // The space after the last byte is kept here, so it separates the bytes from the dots.
    out_ << Row(std::to_string(offset), hex + "..", what);
  }
  void Gap() { out_ << "..\n"; }
  std::string Finish() { return out_.str() + "```\n"; }

 private:
  static std::string Row(const std::string& offset, const std::string& hex,
                         const std::string& what) {
    // The first two columns take 57 characters, which leaves 102 for the description; snprintf
    // cuts off anything longer.
    char line[160];
    std::snprintf(line, sizeof line, "%-8s%-49s%s", offset.c_str(), hex.c_str(), what.c_str());
    std::string text = line;
    // Rows without a description would otherwise end in padding. For a line of spaces only, npos +
    // 1 wraps to 0 and the whole line is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text + "\n";
  }

  // A reference, not a copy: the string must outlive the Dump.
  const std::string& bytes_;
  std::ostringstream out_;
};

// The bytes are not escaped, so this suits fields that hold printable text.
std::string Quoted(const std::string& bytes, std::size_t offset, std::size_t size) {
  return "\"" + bytes.substr(offset, size) + "\"";
}

// The dump of the first export of the worked example: the node count, node 1's item
// in full, where item 2 starts, the first entry up to the start of its placement, and
// the active object sequence.
std::string WorkedExampleDump(const std::string& bytes) {
  reader::DecodedExport decoded;
  const reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  EXPECT_TRUE(status.ok()) << status.ToString();
  // ASSERT macros need a function returning void, so these checks only record a failure. The
  // condition below is what stops the function before it indexes nodes[1], entries[0] or the
  // active object; the caller rejects the empty string.
  EXPECT_EQ(decoded.nodes.size(), 4u);
  EXPECT_EQ(decoded.entries.size(), 2u);
  EXPECT_TRUE(decoded.active.has_value());
  if (!status.ok() || decoded.nodes.size() < 2 || decoded.entries.empty() || !decoded.active) {
    return "";
  }
  const std::size_t n = format::kInt32Size;
  Dump dump(bytes);
  dump.Field(0, n, "node count " + std::to_string(decoded.node_count));

  const reader::NodeItem& item = decoded.nodes[0];
  const reader::NodeRecord& record = *item.record;
  // From here `at` is moved on by the size of each field shown, so the rows must follow the order
  // of the fields in the sequence.
  std::size_t at = item.offset;
  dump.Field(at, n, "item 1 length " + std::to_string(item.length));
  at += n;
  const std::size_t idLength = record.identifier.size();
  dump.Field(at, n, "identifier length " + std::to_string(idLength));
  dump.Field(at + n, idLength, Quoted(bytes, at + n, idLength));
  at += n + idLength;
  dump.Field(at, n, "time-stamp length " + std::to_string(record.time_stamp_length));
  dump.Field(at + n, n, "time stamp " + std::to_string(record.time_stamp));
  // Passes two integers: the time stamp's length and the time stamp itself.
  at += 2 * n;
  const std::size_t nameLength = record.storage_name.size();
  dump.Field(at, n, "storage-name length " + std::to_string(nameLength));
  dump.Field(at + n, nameLength, Quoted(bytes, at + n, nameLength));
  // This offset comes from the decoder rather than from `at`, so the row does not depend on the
  // sums above.
  dump.Field(decoded.nodes[1].offset, n,
             "item 2 length " + std::to_string(decoded.nodes[1].length));
  dump.Gap();

  dump.Field(decoded.entry_count_offset, n,
             "entry count " + std::to_string(decoded.entries.size()));
  const reader::ExportEntry& entry = decoded.entries[0];
  at = entry.offset;
  dump.Field(at, n, "number count " + std::to_string(entry.node_numbers.size()));
  std::string numbers;
  for (std::int32_t number : entry.node_numbers)
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
  dump.Field(at + n, n * entry.node_numbers.size(), "node numbers " + numbers);
  at += n + n * entry.node_numbers.size();
  // The tag has a fixed size and no length in front of it, unlike the identifier that follows.
  dump.Field(at, format::kTagSize, Quoted(bytes, at, format::kTagSize));
  at += format::kTagSize;
  dump.Field(at, n, "identifier length " + std::to_string(entry.identifier.size()));
  dump.Field(at + n, entry.identifier.size(), Quoted(bytes, at + n, entry.identifier.size()));
  at += n + entry.identifier.size();
  // %g prints a whole value without decimals, so 1.0 reads "placement, 1 first".
  char first[64];
  std::snprintf(first, sizeof first, "placement, %g first", entry.placement[0]);
  dump.Start(at, 8, first);
  dump.Gap();

  const reader::ActiveObject& active = *decoded.active;
  dump.Field(active.offset, n, "active node number " + std::to_string(active.active_number));
  dump.Field(active.offset + n, n, "child count " + std::to_string(active.children.size()));
  return dump.Finish();
}

TEST(FormatsDoc, WorkedExampleDumpIsTheExportOfTheExampleFile) {
  const fs::path example = SourceDir() / "docs/examples/worked-example.json";
  // The process id keeps test runs at the same time from writing to one file.
  const fs::path output =
      fs::temp_directory_path() / ("worked-example-" + std::to_string(::getpid()) + ".bin");
  // The single quotes keep paths with spaces as one argument.
  const std::string command = std::string("'") + ZOTPRS_PATH + "' export '" + example.string() +
                              "' --format raw --output '" + output.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string bytes = ReadFile(output);
  // Removed before the checks below, since a failing ASSERT returns at once and would leave the
  // file behind.
  fs::remove(output);
  // Pins the size of the whole export, so a change beyond the fields in the dump can show up here
  // too.
  ASSERT_EQ(bytes.size(), 460u);
  const std::string dump = WorkedExampleDump(bytes);
  ASSERT_FALSE(dump.empty());

  const fs::path page = SourceDir() / "docs/formats.md";
  std::string text = ReadFile(page);
  const std::size_t begin = text.find(kBegin);
  const std::size_t end = text.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << "no dump marker in " << page;
  ASSERT_NE(end, std::string::npos) << "no end marker in " << page;
  // The replaced range starts after the first marker and stops before the second, so both stay in
  // the page for the next run.
  const std::size_t from = begin + std::string(kBegin).size();
  const std::string shown = text.substr(from, end - from);
  // Only the presence of the variable counts, so ZOT_UPDATE_DOCS=0 updates the page as well. An
  // unchanged page is not rewritten.
  if (std::getenv("ZOT_UPDATE_DOCS") != nullptr && shown != dump) {
    text.replace(from, end - from, dump);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(page, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(shown, dump) << "docs/formats.md's dump differs from the export of " << example
                         << "; run this test with ZOT_UPDATE_DOCS=1 to rewrite it";
}

}  // namespace
}  // namespace zot::tool
