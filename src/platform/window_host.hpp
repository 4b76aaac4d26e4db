#pragma once
// The window host: the windows by label, the one shared web context, the routing of page calls
// (the host's built-in services, then the program's dispatcher) and events to every window that
// listens. Implements the back end's AppHandle. GTK runs on the thread that calls run().
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/args.hpp"
#include "lib/change_signal.hpp"
#include "lib/dispatcher.hpp"
#include "platform/app_config.hpp"
#include "platform/app_window.hpp"
#include "platform/menu_model.hpp"
#include "platform/web_context.hpp"

namespace mk {

class WindowHost : public AppHandle {
 public:
  // A built-in service call; answers through `reply`, at once or later (on the UI thread).
  using Builtin = std::function<void(AppWindow&, const Args&, Reply)>;
  using SetupHook = std::function<Status(WindowHost&)>;
  using MenuListener = std::function<void(const std::string& id)>;
  using PageEnded = std::function<void(const PageRef& page)>;

  WindowHost();
  ~WindowHost() override;

  // Building the application (before run()).
  void add_builtin(std::string name, Builtin handler);
  void on_menu_event(MenuListener listener);
  void set_setup(SetupHook hook);
  void set_invoke_handler(Dispatcher& dispatcher);
  // Told on the UI thread when a window's page has gone (its scope has ended): a new document
  // in the window, its web process ended, or the window closed. Whatever the page's calls
  // started is for the listener to end.
  void on_page_end(PageEnded listener);

  // Opens the configured main window, runs the setup hook, shows the windows and runs the main
  // loop on this thread. No display, or a failed setup hook, ends the process (status 101).
  void run(AppConfig config);

  // UI thread, normally from the setup hook: the menu bar of every window, now and later.
  void set_menu(MenuModel menu);

  // The application-data directory derived from the identifier (absent: cannot be resolved).
  const std::optional<std::filesystem::path>& app_data_dir() const { return data_dir_; }
  const AppConfig& config() const { return config_; }

  Status build_app_window(const std::string& label) override;
  void when_output_room(const std::string& name, std::function<void()> then) override;

  // UI thread.
  AppWindow* window(const std::string& label);
  std::vector<AppWindow*> windows();

#ifdef MK_TEST_PROBE
  std::function<void(AppWindow&)> page_loaded_hook;
#endif

 protected:
  void deliver(std::string name, Json payload) override;
  void deliver_output(std::string name, std::string text) override;

 private:
  Status open_window(const WindowConfig& config, bool show);
  void route(AppWindow& window, BridgeCall call, Reply reply);
  void window_destroyed(AppWindow& window);
  void add_event_service();
  std::vector<std::shared_ptr<WindowChannel>> channels();
  // A window whose page listens to `name` owes too much of its output.
  bool output_owed(const std::string& name);

  std::map<std::string, Builtin, std::less<>> builtins_;
  MenuListener menu_listener_;
  PageEnded page_ended_;
  SetupHook setup_;
  Dispatcher* dispatcher_ = nullptr;

  AppConfig config_;
  std::optional<std::filesystem::path> data_dir_;
  std::unique_ptr<WebContext> context_;
  std::optional<MenuModel> menu_;
  std::map<std::string, std::unique_ptr<AppWindow>> windows_;  // UI thread only

  std::mutex channels_mu_;
  std::vector<std::shared_ptr<WindowChannel>> channels_;  // every open window, any thread
  ChangeSignal output_room_;  // a page acknowledged or dropped terminal output
};

}  // namespace mk
