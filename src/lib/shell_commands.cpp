#include "lib/shell_commands.hpp"

#include <sys/utsname.h>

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
}  // namespace

void register_shell_commands(Dispatcher& d, AppHandle& app) {
  (void)app;
  d.add_sync("greet", [](const Args& a) -> Result<Json> {
    return Json("Hello, " + a.text("name") + "! You've been greeted from Mirelkovan!");
  });
  d.add_sync("get_local_os_id", [](const Args&) -> Result<Json> { return Json(local_os_id()); });
}

}  // namespace mk
