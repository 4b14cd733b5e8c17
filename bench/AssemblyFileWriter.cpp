/*
 * Streams a benchmark assembly to disk as text, with no tree in memory. WriteAssemblyFile writes
 * the header, opens the root, adds the leaves itself or recurses through Balanced, then closes the
 * root. One Writer carries the file and the running totals through all of this. Its instance count
 * also supplies the next name, so names follow the order of writing, parents before children.
 */
#include "AssemblyFileWriter.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace zot::bench {
namespace {

constexpr std::size_t kBranching = 10;

class Writer {
 public:
  explicit Writer(const std::string& path)
      : path_(path), file_(std::fopen(path.c_str(), "wb"), &std::fclose) {
    if (!file_) throw std::runtime_error("cannot create " + path);
  }

  void Text(const char* text) { Count(std::fprintf(file_.get(), "%s", text)); }

  // A leaf: an instance with one representation.
  void Leaf() {
    const std::size_t n = written_.instances++;
    Count(std::fprintf(file_.get(),
                       "{\"name\": \"n%07zu\", \"representation\": {\"documents\": "
                       "[{\"type\": \"ZOTPart\", \"id\": \"d%07zuid\"}]}}",
                       n, n));
  }
  // The head of an instance whose children follow; Close() ends it.
  void Open() {
    Count(std::fprintf(file_.get(), "{\"name\": \"n%07zu\", \"children\": [\n",
                       written_.instances++));
  }
  void Close() { Text("]}"); }

  WrittenFile Finish() {
    // Flushing here brings a failed write of buffered text to light while it can still raise; the
    // destructor discards what fclose returns.
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()))
      throw std::runtime_error("cannot write " + path_);
    return written_;
  }

 private:
  void Count(int n) {
    if (n < 0) throw std::runtime_error("cannot write " + path_);
    written_.bytes += static_cast<std::size_t>(n);
  }

  std::string path_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  WrittenFile written_;
};

// The children of an instance `levels` above the leaves.
void Balanced(Writer& w, std::size_t levels) {
  for (std::size_t i = 0; i < kBranching; ++i) {
    if (i > 0) w.Text(",\n");
    if (levels == 1) {
      w.Leaf();
    } else {
      w.Open();
      Balanced(w, levels - 1);
      w.Close();
    }
  }
}

}  // namespace

const char* FileShapeName(FileShape shape) {
  return shape == FileShape::kFlat ? "flat" : "balanced";
}

WrittenFile WriteAssemblyFile(FileShape shape, std::size_t size, const std::string& path) {
  Writer w(path);
  // The root must be the first instance opened, as number 0 gives it the name listed here.
  w.Text("{\"active\": [\"n0000000\"],\n\"root\": ");
  w.Open();
  if (shape == FileShape::kFlat) {
    for (std::size_t i = 0; i < size; ++i) {
      if (i > 0) w.Text(",\n");
      w.Leaf();
    }
  } else if (size > 0) {
    // Balanced stops at levels == 1, so it must not be entered with 0. Two levels put 10 + 100 =
    // 110 instances below the root.
    Balanced(w, size);
  }
  w.Close();
  w.Text("}\n");
  return w.Finish();
}

}  // namespace zot::bench
