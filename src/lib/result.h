// The one "value or error" shape of the shell: a Result holds the value, or
// the error (an error text unless the step has a typed error). `Error` is the
// shape of steps that give nothing back: the error text, or none when it went well.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace kova {

template <class T, class E = std::string>
struct Result {
  std::optional<T> value;
  E error{};

  Result() = default;
  // A value converts plainly, and so does a typed error; an error text never
  // does, so a text is never taken for an error by mistake.
  Result(T v) requires(!std::is_same_v<T, E>) : value(std::move(v)) {}
  Result(E e) requires(!std::is_same_v<E, std::string>) : error(std::move(e)) {}

  static Result success(T v = T{}) {
    Result r;
    r.value = std::move(v);
    return r;
  }
  static Result failure(E e) {
    Result r;
    r.error = std::move(e);
    return r;
  }
  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return ok(); }
};

using Error = std::optional<std::string>;

}  // namespace kova
