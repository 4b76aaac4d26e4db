#pragma once
// A value or an error text: the one failure shape that crosses the command boundary.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mk {

struct Error {
  std::string text;
};

inline Error err(std::string text) {
  return Error{std::move(text)};
}

template <class T>
class Result;
template <class X>
inline constexpr bool is_result = false;
template <class X>
inline constexpr bool is_result<Result<X>> = true;

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  // From a value that converts implicitly (e.g. a JSON value into an ordered one).
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, Error> && !is_result<std::remove_cvref_t<U>> &&
           std::is_convertible_v<U&&, T>) Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  // From another result whose value converts (e.g. a JSON value into an ordered one).
  template <class U>
  requires(!std::is_same_v<U, T> && !std::is_void_v<U> && std::is_constructible_v<T, U&&>)
      Result(Result<U> other)
      : v_(other.ok()
               ? std::variant<T, Error>(std::in_place_index<0>, std::move(other).value())
               : std::variant<T, Error>(std::in_place_index<1>, std::move(other).take_error())) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const std::string& error() const { return std::get<1>(v_).text; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : ok_(false), error_(std::move(e.text)) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  bool ok_ = true;
  std::string error_;
};

using Status = Result<void>;

// The error of a failed result, moved out: `if (!r) co_return failure_of(r);`.
template <class T>
Error failure_of(Result<T>& r) {
  return std::move(r).take_error();
}

}  // namespace mk
