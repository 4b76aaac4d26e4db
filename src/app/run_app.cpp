#include "app/run_app.hpp"

#include <system_error>
#include <thread>

#include "backend/backend.hpp"
#include "lib/app_paths.hpp"
#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "lib/window_label.hpp"
#include "platform/app_menu.hpp"
#include "platform/config_thread.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/window_host.hpp"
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
// thread never waits for it; every other item is the window host's own.
void handle_menu_event(AppHandle& app, const std::string& id) {
  if (id != kNewWindowItem) return;
  try {
    std::thread(open_window_from_menu, &app).detach();
  } catch (const std::system_error&) {
    fatal_startup("failed to spawn thread");
  }
}

}  // namespace

Status setup_app(WindowHost& host, Backend& backend) {
  log::init_logging(log_dir_for(host.app_data_dir()));
  backend.setup(host.app_data_dir());
  auto menu = build_app_menu();
  if (!menu) return failure_of(menu);
  host.set_menu(std::move(*menu));
  return {};
}

void run_app() {
  // Lives for the whole process: the process ends by _exit without unwinding.
  static WindowHost host;
  add_opener_service(host);
  add_dialog_service(host);
  host.on_menu_event([](const std::string& id) { handle_menu_event(host, id); });
  static Backend* backend = nullptr;
  host.set_setup([](WindowHost& s) { return setup_app(s, *backend); });
  // The back end registers the SSH state (and the commands that need no set-up) here.
  backend = new Backend(host);
  host.set_invoke_handler(backend->dispatcher());
  // A page that goes (reloaded, its web process ended, its window closed) takes its sessions,
  // terminals and forwards with it: nothing it started keeps running out of reach.
  host.on_page_end([](const PageRef& page) { backend->end_page(page); });
#ifdef MK_TEST_PROBE
  install_test_probe(host, backend->dispatcher());
#endif
  AppConfig config = build_context_on_config_thread();
  host.run(std::move(config));
}

int app_main() {
  run_app();
  return 0;
}

}  // namespace mk
