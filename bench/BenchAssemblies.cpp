#include "BenchAssemblies.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "format/ExportFormat.h"

namespace zot::bench {
namespace {

namespace rec = format::rep_record;

// Fixed-width names and identifiers, so that every node's records have the same size
// whatever the assembly's size: the per-node figures then compare like with like.
std::string Numbered(const char* prefix, std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%07zu", prefix, n);
  return text;
}

constexpr std::size_t kDocIdLength = 10;  // "d" + 7 digits + 2 letters

std::string DocId(std::size_t n) { return Numbered("d", n) + "id"; }

// The record bytes written for one representation `depth` levels below the root:
// its own record, then one lifted record per level, each 4 bytes longer.
std::size_t RecordBytes(std::size_t depth) {
  const std::size_t own = rec::kFixedSize + kDocIdLength;
  return own * (depth + 1) + format::kNodeNumberSize * depth * (depth + 1) / 2;
}

class Builder {
 public:
  Builder() : result_{std::make_unique<host::Assembly>(), 0, 0, 0} {}

  host::Instance& Root() {
    ++result_.nodes;
    return result_.assembly->Root("root");
  }
  host::Instance& Node(host::Instance& parent, const std::string& reference = {}) {
    ++result_.nodes;
    return parent.Child(Numbered("n", next_++), reference);
  }
  // REQUIRES: depth is the number of levels between instance and the root.
  void Represent(host::Instance& instance, std::size_t depth) {
    instance.Representation({{format::kTypeNamePart, DocId(next_)}});
    result_.liftBytes += RecordBytes(depth);
    result_.lifts += depth;
  }
  BenchAssembly Finish() { return std::move(result_); }

 private:
  BenchAssembly result_;
  std::size_t next_ = 0;
};

void AddBalanced(Builder& b, host::Instance& parent, std::size_t level, std::size_t depth) {
  for (int i = 0; i < 10; ++i) {
    host::Instance& child = b.Node(parent);
    if (level == depth) {
      b.Represent(child, level);
    } else {
      AddBalanced(b, child, level + 1, depth);
    }
  }
}

}  // namespace

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kFlat:
      return "flat";
    case Shape::kBalanced:
      return "balanced";
    case Shape::kDeep:
      return "deep";
    case Shape::kActive:
      return "active";
  }
  return "?";
}

BenchAssembly MakeAssembly(Shape shape, std::size_t size) {
  Builder b;
  host::Instance& root = b.Root();
  switch (shape) {
    case Shape::kFlat:
      for (std::size_t i = 0; i < size; ++i) b.Represent(b.Node(root), 1);
      break;
    case Shape::kBalanced:
      AddBalanced(b, root, 1, size);
      break;
    case Shape::kDeep: {
      host::Instance* at = &root;
      for (std::size_t i = 0; i < size; ++i) at = &b.Node(*at);
      b.Represent(*at, size);
      break;
    }
    case Shape::kActive: {
      constexpr std::size_t kChildren = 1000;
      constexpr std::size_t kRelated = 10;  // instances of each child's reference
      constexpr std::size_t kFiller = 90;   // groups of 1000 leaves up to about 10^5 nodes
      host::Instance& active = b.Node(root);
      std::vector<std::string> references;
      for (std::size_t i = 0; i < kChildren; ++i) {
        references.push_back(Numbered("ref", i));
        b.Represent(b.Node(active, references.back()), 2);
      }
      for (std::size_t g = 1; g < kRelated; ++g) {
        host::Instance& group = b.Node(root);
        for (std::size_t i = 0; i < kChildren; ++i) b.Represent(b.Node(group, references[i]), 2);
      }
      for (std::size_t g = 0; g < kFiller; ++g) {
        host::Instance& group = b.Node(root);
        for (std::size_t i = 0; i < kChildren; ++i) b.Represent(b.Node(group), 2);
      }
      BenchAssembly result = b.Finish();
      result.assembly->SetActive(std::vector<host::Instance*>{&result.assembly->root(), &active});
      return result;
    }
  }
  BenchAssembly result = b.Finish();
  result.assembly->SetActive(std::vector<host::Instance*>{&result.assembly->root()});
  return result;
}

}  // namespace zot::bench
