/*
 * Finds the file name shown in transfer progress events and sends those events as JSON to the
 * event sink. last_path_component first strips a drive or share prefix. It then scans the
 * components and keeps the last one that is neither empty nor ".". emit_progress always writes the
 * fixed keys and adds the optional ones only when they are set.
 */
#include "ssh/sftp/transfer_progress.hpp"

#include <vector>

#include "lib/json_utf8.hpp"

namespace mk {

namespace {
bool is_separator(char c) {
  return c == '/' || c == '\\';
}
}  // namespace

std::optional<std::string> last_path_component(std::string_view path) {
  // Drop a prefix: "C:" or "\\server\share".
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // Skips the server name and then the share name, each after any run of separators:
    // "\\srv\share\a" stops at index 11, leaving "\a".
    size_t skipped = 0;
    size_t i = 2;
    while (i < path.size() && skipped < 2) {
      while (i < path.size() && is_separator(path[i])) ++i;
      if (i >= path.size()) break;
      while (i < path.size() && !is_separator(path[i])) ++i;
      ++skipped;
    }
    path.remove_prefix(i);
  }
  std::string_view last;
  bool any = false;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    // Empty parts come from repeated or trailing separators, and "." is skipped, so "a/." gives
    // "a"; ".." still becomes last, so "a/.." gives none.
    if (part.empty() || part == ".") continue;
    last = part;
    any = true;
  }
  if (!any || last == "..") return std::nullopt;
  // Invalid UTF-8 gives none, and the callers then fall back to their own default name.
  if (utf8_error(last)) return std::nullopt;
  return std::string(last);
}

void emit_progress(EventSink& sink, const TransferProgress& p) {
  Json j = Json::object();  // keys in ascending byte order
  j["sessionId"] = p.session_id;
  j["type"] = p.type;
  j["fileName"] = p.file_name;
  j["transferredBytes"] = p.transferred;
  j["totalBytes"] = p.total;
  j["done"] = p.done;
  // A false folder flag and an absent file count are left out of the event instead of being
  // written.
  if (p.folder) j["folder"] = true;
  if (p.total_files) j["totalFiles"] = *p.total_files;
  sink.emit(kTransferProgressEvent, std::move(j));
}

}  // namespace mk
