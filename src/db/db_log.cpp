/*
 * Builds and writes the ERROR event for a failed database command, with the fields in a fixed
 * order: command, then the caller's arguments, then the error.
 */
#include "db/db_log.hpp"

namespace mk {

void log_db_error(std::string_view command, std::vector<log::Field> args,
                  const std::string& error) {
  std::vector<log::Field> fields;
  fields.reserve(args.size() + 2);
  fields.push_back(log::debug("command", std::string(command)));
  for (log::Field& f : args) fields.push_back(std::move(f));
  fields.push_back(log::display("error", error));
  log::event(log::Level::Error, kDbLogTarget, std::span<const log::Field>(fields));
}

}  // namespace mk
