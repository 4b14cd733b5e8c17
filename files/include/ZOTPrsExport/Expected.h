// Expected<T, E>: either a value or an error, for operations that report failure as
// a value with a message instead of raising. The library's Result<T> is
// Expected<T, Error>; the project's internal code uses it with errors of its own.
#pragma once

#include <utility>
#include <variant>

namespace zot {

template <typename T, typename E>
class Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  // REQUIRES: !ok().
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace zot
