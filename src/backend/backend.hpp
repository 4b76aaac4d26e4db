#pragma once
// The back end without a window: the managed states and the dispatcher with every command that
// is built. The window host creates one for the process; tests and benchmarks create their own
// with a headless AppHandle.
#include <filesystem>
#include <memory>
#include <optional>

#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "lib/page_scope.hpp"

namespace mk {

class Runtime;

class Backend {
 public:
  // Creates the SSH and AI states and registers the commands that need no set-up.
  explicit Backend(AppHandle& app);
  ~Backend();

  // The setup hook's state steps: the database in `app_data_dir` (absent: it cannot be resolved)
  // and the terminal state; registers their commands. Fatal failures end the process.
  void setup(const std::optional<std::filesystem::path>& app_data_dir);

  // A page has gone: ends it, then closes what it opened for itself (the SSH sessions it
  // connected, with their shells, SFTP use and forwards, its host-key questions and its local
  // terminals). The app's on-demand sessions and their forwards go on. Does not wait for the
  // closes.
  void end_page(const PageRef& page);

  Dispatcher& dispatcher() { return dispatcher_; }
  AppHandle& app() { return app_; }

  struct States;
  States& states() { return *states_; }

 private:
  AppHandle& app_;
  Dispatcher dispatcher_;
  std::unique_ptr<States> states_;
};

}  // namespace mk
