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

using Started = Result<std::pair<std::string, std::shared_ptr<PtySession>>>;

// The terminal open under `id` (null when there is none), or the poisoned lock's text.
Result<std::shared_ptr<PtySession>> find_session(const PtyState& state, const std::string& id) {
  auto sessions = state.sessions->lock();
  if (!sessions) return err(kSessionsPoisoned);
  auto it = (*sessions)->find(id);
  if (it == (*sessions)->end()) return std::shared_ptr<PtySession>();
  return it->second;
}

// A terminal command's answer; a failure is logged under the command's name.
Answer logged_answer(std::string_view command, const std::string& id, Status& st) {
  if (!st) log_failure(command, id, st.error());
  return terminal_answer(st);
}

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
  {
    auto sessions = state.sessions->lock();
    if (!sessions) co_return err(kSessionsPoisoned);  // the started terminal is released
    auto& slot = (**sessions)[started->first];
    released = std::exchange(slot, std::move(started->second));
  }
  co_return OrderedJson(nullptr);
}

asio::awaitable<Answer> write_pty(const PtyState& state, const std::string& id, std::string data) {
  Result<std::shared_ptr<PtySession>> found = find_session(state, id);
  if (!found) co_return failure_of(found);
  if (!*found) co_return OrderedJson(nullptr);
  Status written = co_await (*found)->write(std::move(data));
  co_return logged_answer("write_pty", id, written);
}

asio::awaitable<Answer> resize_pty(const PtyState& state, const std::string& id, uint16_t cols,
                                   uint16_t rows) {
  Result<std::shared_ptr<PtySession>> found = find_session(state, id);
  if (!found) co_return failure_of(found);
  if (!*found) co_return OrderedJson(nullptr);
  Status resized = co_await (*found)->resize(cols, rows);
  co_return logged_answer("resize_pty", id, resized);
}

asio::awaitable<Answer> close_pty(const PtyState& state, const std::string& id) {
  std::shared_ptr<PtySession> s;
  {
    auto sessions = state.sessions->lock();
    if (!sessions) co_return OrderedJson(nullptr);
    auto it = (*sessions)->find(id);
    if (it == (*sessions)->end()) co_return OrderedJson(nullptr);
    s = std::move(it->second);
    (*sessions)->erase(it);
  }
  // Out of the map, the terminal is ours alone: its end does not hold up the other terminals'
  // commands.
  co_await s->close();
  co_return OrderedJson(nullptr);
}

void register_pty_commands(Dispatcher& d, EventSink& app, const PtyState& state) {
  // Calls for one terminal id start in arrival order (a create after a close finds the old
  // terminal gone), and none of them holds up the main thread.
  d.add_async(
      "create_pty",
      [&app, state](const Args& a) -> asio::awaitable<Answer> {
        PtyConfig config = a.record<PtyConfig>("config", read_pty_config);
        co_return co_await create_pty(app, state, std::move(config));
      },
      OrderBy::ConfigId);
  d.add_async(
      "write_pty",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string data = a.text("data");
        co_return co_await write_pty(state, id, std::move(data));
      },
      OrderBy::Id);
  d.add_async(
      "resize_pty",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        uint16_t cols = a.u16("cols");
        uint16_t rows = a.u16("rows");
        co_return co_await resize_pty(state, id, cols, rows);
      },
      OrderBy::Id);
  d.add_async(
      "close_pty",
      [state](const Args& a) -> asio::awaitable<Answer> {
        co_return co_await close_pty(state, a.text("id"));
      },
      OrderBy::Id);
}

}  // namespace mk
