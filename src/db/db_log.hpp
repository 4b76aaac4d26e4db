#pragma once
// The ERROR event a failed database command writes (target "mirelkovan_lib::db", no message):
// `command` (quoted), the command's identifying arguments, then `error`. Callers write it after
// the connection lock is released; no field ever carries a secret.
#include <string>
#include <string_view>
#include <vector>

#include "lib/logging.hpp"

namespace mk {

inline constexpr std::string_view kDbLogTarget = "mirelkovan_lib::db";

void log_db_error(std::string_view command, std::vector<log::Field> args, const std::string& error);

// Logs `r`'s failure, if any, with the argument fields `args`, and hands `r` back.
template <class R, class... Fields>
R logged(std::string_view command, R r, Fields... args) {
  if (!r.ok()) log_db_error(command, {std::move(args)...}, r.error());
  return r;
}

}  // namespace mk
