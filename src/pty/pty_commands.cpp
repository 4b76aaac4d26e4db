#include "pty/pty_commands.hpp"

#include <exception>
#include <optional>

#include "lib/logging.hpp"
#include "lib/runtime.hpp"
#include "pty/start_local_shell.hpp"

namespace mk {

namespace {

constexpr const char* kSessionsPoisoned = "PTY sessions lock poisoned";
constexpr const char* kGenerationsPoisoned = "PTY generations lock poisoned";

void log_failure(std::string_view command, const std::string& id, const std::string& error) {
  log::event(log::Level::Error, kPtyLogTarget,
             {log::display("command", std::string(command)), log::display("id", id),
              log::display("error", error)});
}

using Started = Result<std::pair<std::string, std::unique_ptr<PtySession>>>;

}  // namespace

asio::awaitable<Answer> create_pty(EventSink& app, PtyState state, PtyConfig config) {
  const std::string id = config.id;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) co_return err(kSessionsPoisoned);
    if ((*sessions)->count(id) != 0) co_return OrderedJson(nullptr);
  }
  uint64_t generation = 0;
  {
    auto generations = state.generations->lock();
    if (!generations) co_return err(kGenerationsPoisoned);
    generation = ++(**generations)[id];
  }
  std::unique_ptr<PtySession> replaced;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) co_return err(kSessionsPoisoned);
    if (auto it = (*sessions)->find(id); it != (*sessions)->end()) {
      replaced = std::move(it->second);
      (*sessions)->erase(it);
    }
  }
  replaced.reset();

  // A named job (GCC 12 destroys a temporary callable in a co_await twice); the runtime needs a
  // result it can default-construct.
  auto job = [&app, config, generation, g = state.generations,
              r = state.resize_times]() mutable -> std::optional<Started> {
    return start_local_shell(app, std::move(config), generation, std::move(g), std::move(r));
  };
  std::optional<Started> done;
  try {
    done = co_await run_blocking(std::move(job));
  } catch (const std::exception& e) {
    co_return err(e.what());  // the job did not complete (no thread for the terminal)
  }
  Started& started = *done;
  if (!started) {
    log_failure("create_pty", id, started.error());
    co_return failure_of(started);
  }
  std::unique_ptr<PtySession> released;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) co_return err(kSessionsPoisoned);  // the started terminal is released
    auto& slot = (**sessions)[started->first];
    released = std::exchange(slot, std::move(started->second));
  }
  co_return OrderedJson(nullptr);
}

Answer write_pty(const PtyState& state, const std::string& id, std::string_view data) {
  Status written;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) return err(kSessionsPoisoned);
    auto it = (*sessions)->find(id);
    if (it == (*sessions)->end()) return OrderedJson(nullptr);
    written = it->second->master->write(data);
  }
  if (!written) {
    log_failure("write_pty", id, written.error());
    return failure_of(written);
  }
  return OrderedJson(nullptr);
}

Answer resize_pty(const PtyState& state, const std::string& id, uint16_t cols, uint16_t rows) {
  Status resized;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) return err(kSessionsPoisoned);
    auto it = (*sessions)->find(id);
    if (it == (*sessions)->end()) return OrderedJson(nullptr);
    resized = it->second->master->resize(cols, rows);
    if (resized) {
      // The only nesting: sessions, then resize_times.
      if (auto times = state.resize_times->lock()) {
        (**times)[id] = std::chrono::steady_clock::now();
      }
    }
  }
  if (!resized) {
    log_failure("resize_pty", id, resized.error());
    return failure_of(resized);
  }
  return OrderedJson(nullptr);
}

Answer close_pty(const PtyState& state, const std::string& id) {
  std::unique_ptr<PtySession> s;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) return OrderedJson(nullptr);
    auto it = (*sessions)->find(id);
    if (it == (*sessions)->end()) return OrderedJson(nullptr);
    s = std::move(it->second);
    (*sessions)->erase(it);
  }
  // Out of the map, the terminal is ours alone: its shell is ended, for up to a second when it
  // ignores the hang-up, without holding up the other terminals' commands.
  pid_t foreground = s->master->foreground_group();
  s->master->hang_up();
  PtyChild::Ending ending = s->child.end(foreground);
  if (ending.kill_error) {
    log::event(log::Level::Debug, kPtyLogTarget,
               {log::msg("child kill (may already be dead)"), log::display("command", "close_pty"),
                log::display("id", id), log::display("kill_error", *ending.kill_error)});
  }
  if (ending.wait_error) {
    log::event(log::Level::Warn, kPtyLogTarget,
               {log::msg("child wait"), log::display("command", "close_pty"),
                log::display("id", id), log::display("error", *ending.wait_error)});
  }
  return OrderedJson(nullptr);
}

void register_pty_commands(Dispatcher& d, EventSink& app, const PtyState& state) {
  d.add_async("create_pty", [&app, state](const Args& a) -> asio::awaitable<Answer> {
    PtyConfig config = a.record<PtyConfig>("config", read_pty_config);
    co_return co_await create_pty(app, state, std::move(config));
  });
  d.add_sync("write_pty", [state](const Args& a) -> Answer {
    std::string id = a.text("id");
    std::string data = a.text("data");
    return write_pty(state, id, data);
  });
  d.add_sync("resize_pty", [state](const Args& a) -> Answer {
    std::string id = a.text("id");
    uint16_t cols = a.u16("cols");
    uint16_t rows = a.u16("rows");
    return resize_pty(state, id, cols, rows);
  });
  d.add_sync("close_pty",
             [state](const Args& a) -> Answer { return close_pty(state, a.text("id")); });
}

}  // namespace mk
