#include "lib/app_commands.hpp"

#include "lib/file_commands.hpp"
#include "lib/logging.hpp"
#include "lib/runtime.hpp"
#include "lib/window_label.hpp"

namespace mk {

namespace {

// The local machine's OS id, as the page uses it for local hosts' badges.
const char* local_os_id() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#else
  return "windows";
#endif
}

Result<Json> null_or_error(Status s) {
  if (!s) return failure_of(s);
  return Json(nullptr);
}

// Opens one more window on the page; answers its label. Building a window waits for the UI
// thread, so it runs on the blocking pool rather than on a runtime thread.
asio::awaitable<Answer> create_new_window(AppHandle& app) {
  std::string label = next_window_label();
  // The lambda holds references only (GCC 12 temporaries: lib/runtime.hpp).
  Status built = co_await run_blocking([&app, &label] { return app.build_app_window(label); });
  if (!built) co_return failure_of(built);
  co_return Json(label);
}

}  // namespace

void register_app_commands(Dispatcher& d, AppHandle& app) {
  d.add_sync("greet", [](const Args& a) -> Result<Json> {
    return Json("Hello, " + a.text("name") + "! You've been greeted from Mirelkovan!");
  });
  d.add_sync("get_local_os_id", [](const Args&) -> Result<Json> { return Json(local_os_id()); });
  d.add_sync("log_frontend_error", [](const Args& a) -> Result<Json> {
    std::string level = a.text("level");
    std::string message = a.text("message");
    std::optional<std::string> stack = a.optional_text("stack");
    log_frontend_error(level, message, stack);
    return Json(nullptr);
  });
  d.add_async("create_new_window",
              [&app](const Args&) -> asio::awaitable<Answer> { return create_new_window(app); });
  d.add_sync("write_file_base64", [](const Args& a) -> Result<Json> {
    std::string path = a.text("path");
    std::string content = a.text("base64Content");
    return null_or_error(write_file_base64(path, content));
  });
  d.add_sync("export_skills", [](const Args& a) -> Result<Json> {
    std::string path = a.text("path");
    std::string content = a.text("content");
    return null_or_error(export_skills(path, content));
  });
  d.add_sync("import_skills", [](const Args& a) -> Result<Json> {
    auto text = import_skills(a.text("path"));
    if (!text) return failure_of(text);
    return Json(std::move(text.value()));
  });
}

}  // namespace mk
