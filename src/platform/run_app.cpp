#include "platform/run_app.hpp"

#include <system_error>
#include <thread>

#include "lib/app_paths.hpp"
#include "lib/backend.hpp"
#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "lib/window_label.hpp"
#include "platform/app_menu.hpp"
#include "platform/config_thread.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/shell.hpp"
#ifdef MK_TEST_PROBE
#include "platform/test_probe.hpp"
#endif

namespace mk {

namespace {

// Body of the thread one "New Window" activation starts; the outcome is not reported.
void open_window_from_menu(AppHandle* app) {
  try {
    (void)app->build_app_window(next_window_label());
  } catch (const std::exception& e) {
    log_panic(e.what(), "open_window_from_menu", 0);
  }
}

// The global menu listener: "New Window" opens a window from a thread of its own, so the UI
// thread never waits for it; every other item is the shell's own.
void handle_menu_event(AppHandle& app, const std::string& id) {
  if (id != kNewWindowItem) return;
  try {
    std::thread(open_window_from_menu, &app).detach();
  } catch (const std::system_error&) {
    fatal_startup("failed to spawn thread");
  }
}

}  // namespace

Status setup_app(Shell& shell, Backend& backend) {
  log::init_logging(log_dir_for(shell.app_data_dir()));
  backend.setup(shell.app_data_dir());
  auto menu = build_app_menu();
  if (!menu) return std::move(menu).take_error();
  shell.set_menu(std::move(*menu));
  return {};
}

void run_app() {
  // Lives for the whole process: the process ends by _exit without unwinding.
  static Shell shell;
  add_opener_service(shell);
  add_dialog_service(shell);
  shell.on_menu_event([](const std::string& id) { handle_menu_event(shell, id); });
  static Backend* backend = nullptr;
  shell.set_setup([](Shell& s) { return setup_app(s, *backend); });
  // The back end registers the SSH state (and the commands that need no set-up) here.
  backend = new Backend(shell);
  shell.set_invoke_handler(backend->dispatcher());
#ifdef MK_TEST_PROBE
  install_test_probe(shell, *backend);
#endif
  AppConfig config = build_context_on_config_thread();
  shell.run(std::move(config));
}

int app_main() {
  run_app();
  return 0;
}

}  // namespace mk
