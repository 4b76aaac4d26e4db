#include "pty/pty_commands.hpp"

#include <exception>
#include <optional>
#include <vector>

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

using Started = Result<std::pair<std::string, std::shared_ptr<PtySession>>>;

// Takes the terminal under `id` out of the map: any terminal, or only `which` when given.
std::shared_ptr<PtySession> take_session(const PtyState& state, const std::string& id,
                                         const std::shared_ptr<PtySession>& which) {
  auto sessions = state.sessions->lock();
  if (!sessions) return nullptr;
  auto it = (*sessions)->find(id);
  if (it == (*sessions)->end() || (which && it->second != which)) return nullptr;
  std::shared_ptr<PtySession> s = std::move(it->second);
  (*sessions)->erase(it);
  return s;
}

// Holds the terminal until its close has ended (it runs after the caller has returned).
asio::awaitable<void> close_terminal(std::shared_ptr<PtySession> s) {
  co_await s->close();
}

// Runs `op` on the terminal open under `id` while holding the map's lock (the only nesting:
// sessions, then resize_times), so a close, which takes the terminal out under that lock before
// it hangs it up, never meets a call half way; answers null, or logs and answers the failure.
template <class Op>
Answer on_session(const PtyState& state, std::string_view command, const std::string& id, Op op) {
  Status st;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) return err(kSessionsPoisoned);
    auto it = (*sessions)->find(id);
    if (it == (*sessions)->end()) return OrderedJson(nullptr);
    st = op(*it->second);
  }
  if (!st) log_failure(command, id, st.error());
  return terminal_answer(st);
}

}  // namespace

asio::awaitable<Answer> create_pty(EventSink& app, PtyState state, PtyConfig config,
                                   PageRef owner) {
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
  std::shared_ptr<PtySession> replaced;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) co_return err(kSessionsPoisoned);
    if (auto it = (*sessions)->find(id); it != (*sessions)->end()) {
      replaced = std::move(it->second);
      (*sessions)->erase(it);
    }
  }
  replaced.reset();

  // A named job (see run_blocking in lib/runtime.hpp); the runtime needs a result it can
  // default-construct.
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
  std::shared_ptr<PtySession> released;
  const std::string key = started->first;
  std::shared_ptr<PtySession> mine = started->second;
  mine->owner = owner;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) co_return err(kSessionsPoisoned);  // the started terminal is released
    auto& slot = (**sessions)[started->first];
    released = std::exchange(slot, std::move(started->second));
  }
  // Its page went while the shell started: the page's terminals were closed before this one
  // was in.
  if (page_gone(owner) && take_session(state, key, mine)) co_await mine->close();
  co_return OrderedJson(nullptr);
}

Answer write_pty(const PtyState& state, const std::string& id, std::string_view data) {
  return on_session(state, "write_pty", id, [&](PtySession& s) { return s.write_now(data); });
}

Answer resize_pty(const PtyState& state, const std::string& id, uint16_t cols, uint16_t rows) {
  return on_session(state, "resize_pty", id,
                    [&](PtySession& s) { return s.resize_now(cols, rows); });
}

asio::awaitable<Answer> close_pty(const PtyState& state, const std::string& id) {
  std::shared_ptr<PtySession> s = take_session(state, id, nullptr);
  if (!s) co_return OrderedJson(nullptr);
  // Out of the map, the terminal is ours alone: its end does not hold up the other terminals'
  // commands.
  co_await s->close();
  co_return OrderedJson(nullptr);
}

void close_page_terminals(const PtyState& state, const PageRef& page) {
  std::vector<std::shared_ptr<PtySession>> owned;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) return;
    for (auto it = (*sessions)->begin(); it != (*sessions)->end();) {
      if (it->second->owner == page) {
        owned.push_back(std::move(it->second));
        it = (*sessions)->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : owned)
    asio::co_spawn(Runtime::get().executor(), close_terminal(std::move(s)), asio::detached);
}

void register_pty_commands(Dispatcher& d, EventSink& app, const PtyState& state) {
  // A start and a close start in the order they arrive for one id (a start right after a close
  // finds the old terminal gone); input and size never wait, so they answer at once.
  d.add_async(
      "create_pty",
      [&app, state](const Args& a) -> asio::awaitable<Answer> {
        PtyConfig config = a.record<PtyConfig>("config", read_pty_config);
        co_return co_await create_pty(app, state, std::move(config), a.page());
      },
      OrderBy::ConfigId);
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
  d.add_async(
      "close_pty",
      [state](const Args& a) -> asio::awaitable<Answer> {
        co_return co_await close_pty(state, a.text("id"));
      },
      OrderBy::Id);
}

}  // namespace mk
