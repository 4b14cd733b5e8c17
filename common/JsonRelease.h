// Freeing a nlohmann/json value without allocating. The library allocates a stack to
// destroy an array or an object that holds something, and its destructor is noexcept:
// that allocation failing ends the process. A value emptied from its leaves up is
// destroyed without allocating, so that a tool under memory pressure fails with an
// error rather than an abort.
#pragma once

namespace zot::tool {

// Empties `value` from its leaves up; recursion as deep as the value nests.
template <typename Json>
void ReleaseJson(Json& value) {
  if (!value.is_array() && !value.is_object()) return;
  for (Json& child : value) ReleaseJson(child);
  value.clear();
}

// Releases the value when the scope ends, on the way out of an error too.
// REQUIRES: declared after the value, so that it runs before the value's destructor.
template <typename Json>
class JsonReleaser {
 public:
  explicit JsonReleaser(Json& value) : value_(value) {}
  ~JsonReleaser() { ReleaseJson(value_); }
  JsonReleaser(const JsonReleaser&) = delete;
  JsonReleaser& operator=(const JsonReleaser&) = delete;

 private:
  Json& value_;
};

}  // namespace zot::tool
