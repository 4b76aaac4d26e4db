/*
 * Opens a pseudo terminal of the configured size, starts the login shell in it, wraps the master
 * side as a device, then builds the session and starts the reading thread. Each failing step
 * returns its failure at once.
 */
#include "pty/start_local_shell.hpp"

#include <unistd.h>

#include <filesystem>

#include "pty/pty_output.hpp"
#include "pty/pty_spawn.hpp"
#include "pty/pty_thread.hpp"
#include "pty/shell_choice.hpp"

extern char** environ;

namespace mk {

Result<std::pair<std::string, std::shared_ptr<PtySession>>> start_local_shell(
    EventSink& app, PtyConfig config, uint64_t generation,
    std::shared_ptr<PtyGenerations> generations, std::shared_ptr<PtyResizeTimes> resize_times) {
  // A separate copy for the output, since config.id itself is moved into the returned pair.
  std::string thread_id = config.id;
  Result<PtyPair> pair = open_pty_pair(config.cols, config.rows);
  if (!pair) return failure_of(pair);

  ProgramStart start;
  start.program = login_shell();
  // argv[0] is the program's bare file name: "/bin/bash" gives "bash".
  start.argv = {std::filesystem::path(start.program).filename().string()};
  start.env = shell_environment(environ);
  start.folder = working_folder(config.initial_cwd, ::getenv("HOME"));

  Result<StartedChild> child = start_in_pty(*pair, start);
  if (!child) return failure_of(child);
  PtyChild shell(std::move(child).value());

  Result<std::shared_ptr<PtyDevice>> device = PtyDevice::make(std::move(pair->master));
  if (!device) return failure_of(device);

  auto session =
      std::make_shared<PtySession>(config.id, device.value(), std::move(shell), resize_times);
  start_pty_thread(device.value(), pty_output(app, thread_id, std::move(generations),
                                              std::move(resize_times), generation));
  return std::pair(std::move(config.id), std::move(session));
}

}  // namespace mk
