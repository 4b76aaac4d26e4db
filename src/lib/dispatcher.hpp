#pragma once
// The one command dispatcher: maps every command name to its wrapper, runs synchronous commands
// on the calling (UI) thread and asynchronous ones as tasks on the runtime. Usable without a
// window: tests and benchmarks drive any command by name with JSON arguments.
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include <asio.hpp>

#include "lib/answer.hpp"
#include "lib/args.hpp"
#include "lib/json.hpp"
#include "lib/page_scope.hpp"
#include "lib/result.hpp"

namespace mk {

class Runtime;

// One call from a page: answered exactly once through `reply` (from any thread).
struct Call {
  std::string name;
  Json args;
  bool bytes = false;  // a raw byte payload came in place of the JSON object
  std::function<void(Answer)> reply;
  PageRef page;  // the page that made the call (none: headless)
};

// Which argument names the session a call works on; asynchronous calls for the same session
// start in arrival order.
enum class OrderBy { None, Id, ConfigId, RequestId };

class Dispatcher {
 public:
  using SyncBody = std::function<Answer(const Args&)>;
  using AsyncBody = std::function<asio::awaitable<Answer>(const Args&)>;

  explicit Dispatcher(Runtime& rt);

  void add_sync(std::string name, SyncBody body);
  void add_async(std::string name, AsyncBody body, OrderBy order = OrderBy::None);
  bool has(std::string_view name) const;

  // True when the name is known and the call has been answered or handed to a task; false leaves
  // the call unanswered (the window host answers "Command {} not found").
  bool dispatch(Call call);

  // Headless: dispatch and wait for the answer (never from a runtime thread). `answer` keeps
  // record members in declared order; `call` gives a plain JSON value.
  Answer answer(std::string_view name, Json args = Json::object(), PageRef page = {});
  Result<Json> call(std::string_view name, Json args = Json::object());

 private:
  struct Entry {
    bool async = false;
    SyncBody sync;
    AsyncBody async_body;
    OrderBy order = OrderBy::None;
  };
  struct Lane {
    asio::strand<asio::any_io_executor> strand;
    size_t pending = 0;
  };

  static Answer run_sync(const Entry& e, const Call& call);
  static asio::awaitable<Answer> run_body(const Call& call, AsyncBody body);
  static asio::awaitable<void> run_async(Call call, AsyncBody body);
  static asio::awaitable<void> run_in_lane(Dispatcher* self, std::string key, Call call,
                                           AsyncBody body);
  asio::strand<asio::any_io_executor> lane_for(const std::string& key);
  void lane_finished(const std::string& key);

  Runtime& rt_;
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> table_;
  std::mutex lanes_mu_;
  std::unordered_map<std::string, Lane> lanes_;
};

// "Command {} not found"
std::string command_not_found(std::string_view name);

// Answers a body's failure the same way for every command: logs the panic line and turns the
// exception into an error text, so the page's promise never hangs.
Error answer_for_exception(std::string_view command, std::exception_ptr ep);

}  // namespace mk
