#pragma once
// A failure of a database command that ends it with a text: the engine's own message, a column
// that cannot be converted, or one of the commands' own checks. Thrown inside a command while it
// holds the connection lock and turned into the command's error text by DbState::run; unlike any
// other exception, it does not poison the lock.
#include <exception>
#include <string>

namespace mk {

class DbError : public std::exception {
 public:
  explicit DbError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace mk
