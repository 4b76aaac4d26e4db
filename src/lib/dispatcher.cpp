/*
 * Routes named commands to registered bodies and turns every outcome into an Answer. Synchronous
 * bodies run on the calling thread and reply at once. Asynchronous bodies are spawned as
 * coroutines on the runtime executor, either freely or on a per-key strand when the command orders
 * its calls by an argument. Lanes are counted, so a strand lives only while calls for its key are
 * pending. Exceptions from building arguments or from bodies become error answers; any exception
 * other than ArgError is also logged as a panic.
 */
#include "lib/dispatcher.hpp"

#include <future>

#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "lib/runtime.hpp"

namespace mk {

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// ArgError already carries the full failure text and is not logged. PanicError is logged with its
// own file and line; other exceptions are logged with the command name in place of a file.
Error answer_for_exception(std::string_view command, std::exception_ptr ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const ArgError& e) {
    return err(e.text);
  } catch (const PanicError& e) {
    log_panic(e.message(), e.file(), e.line());
    return err(e.message());
  } catch (const std::exception& e) {
    log_panic(e.what(), "command " + std::string(command), 0);
    return err(e.what());
  } catch (...) {
    log_panic("panic", "command " + std::string(command), 0);
    return err("panic");
  }
}

Dispatcher::Dispatcher(Runtime& rt) : rt_(rt) {}

// Registering a name that is already there replaces its entry, sync or async alike.
void Dispatcher::add_sync(std::string name, SyncBody body) {
  Entry e;
  e.sync = std::move(body);
  table_[std::move(name)] = std::move(e);
}

void Dispatcher::add_async(std::string name, AsyncBody body, OrderBy order) {
  Entry e;
  e.async = true;
  e.async_body = std::move(body);
  e.order = order;
  table_[std::move(name)] = std::move(e);
}

bool Dispatcher::has(std::string_view name) const {
  return table_.find(name) != table_.end();
}

Answer Dispatcher::run_sync(const Entry& e, const Call& call) {
  try {
    Args args(call.name, call.args, call.bytes, call.page);
    return e.sync(args);
  } catch (...) {
    return answer_for_exception(call.name, std::current_exception());
  }
}

asio::awaitable<Answer> Dispatcher::run_body(const Call& call, AsyncBody body) {
  // This placeholder error is always overwritten, either by the body's answer or by the answer for
  // the caught exception.
  Answer answer = err("");
  try {
    // Anything thrown while building Args or running the body is caught below, so every call still
    // gets exactly one answer.
    Args args(call.name, call.args, call.bytes, call.page);
    answer = co_await body(args);
  } catch (...) {
    answer = answer_for_exception(call.name, std::current_exception());
  }
  co_return answer;
}

asio::awaitable<void> Dispatcher::run_async(Call call, AsyncBody body) {
  Answer answer = co_await run_body(call, std::move(body));
  call.reply(std::move(answer));
}

asio::awaitable<void> Dispatcher::run_in_lane(Dispatcher* self, std::string key, Call call,
                                              AsyncBody body) {
  // The lane lives until the body has ended, so a later call for the same id queues on the same
  // strand and cannot overtake this one before it reaches its first suspension. It is released
  // before the answer goes out: a caller that has its answer may destroy the dispatcher.
  Answer answer = co_await run_body(call, std::move(body));
  self->lane_finished(key);
  call.reply(std::move(answer));
}

namespace {
std::string order_key(OrderBy order, const Call& call) {
  // Byte payloads and non-object arguments have no key, so such calls run unordered.
  if (call.bytes || !call.args.is_object()) return {};
  const Json* v = nullptr;
  switch (order) {
    case OrderBy::None:
      return {};
    case OrderBy::Id:
      if (auto it = call.args.find("id"); it != call.args.end()) v = &*it;
      break;
    case OrderBy::RequestId:
      if (auto it = call.args.find("requestId"); it != call.args.end()) v = &*it;
      break;
    case OrderBy::ConfigId:
      if (auto c = call.args.find("config"); c != call.args.end() && c->is_object())
        if (auto it = c->find("id"); it != c->end()) v = &*it;
      break;
  }
  // Only a string orders calls: a numeric id, a missing field or a non-object config gives the
  // empty key. For example, {"config":{"id":"a"}} under ConfigId gives "a".
  return (v && v->is_string()) ? v->get<std::string>() : std::string();
}
}  // namespace

asio::strand<asio::any_io_executor> Dispatcher::lane_for(const std::string& key) {
  std::lock_guard lock(lanes_mu_);
  auto it = lanes_.find(key);
  // The first call for a key creates its strand; `pending` counts the calls spawned on that
  // strand.
  if (it == lanes_.end())
    it = lanes_.emplace(key, Lane{asio::make_strand(rt_.executor()), 0}).first;
  ++it->second.pending;
  return it->second.strand;
}

void Dispatcher::lane_finished(const std::string& key) {
  std::lock_guard lock(lanes_mu_);
  auto it = lanes_.find(key);
  // When the last pending call for a key ends, the lane is erased, so the next call for that key
  // gets a new strand.
  if (it != lanes_.end() && --it->second.pending == 0) lanes_.erase(it);
}

bool Dispatcher::dispatch(Call call) {
  auto it = table_.find(call.name);
  if (it == table_.end()) return false;
  const Entry& e = it->second;
  if (!e.async) {
    Answer answer = run_sync(e, call);
    call.reply(std::move(answer));
    return true;
  }
  std::string key = order_key(e.order, call);
  if (key.empty()) {
    // The body is copied out of the table entry, so the running call keeps its own callable.
    asio::co_spawn(rt_.executor(), run_async(std::move(call), e.async_body), asio::detached);
    return true;
  }
  // Calls for one session share a strand: their tasks start in the order they arrived.
  auto strand = lane_for(key);
  asio::co_spawn(strand, run_in_lane(this, std::move(key), std::move(call), e.async_body),
                 asio::detached);
  return true;
}

Answer Dispatcher::answer(std::string_view name, Json args, PageRef page) {
  // The promise is held by shared_ptr so the reply callable stays copyable and can fill the
  // promise from whichever thread finishes the body.
  auto done = std::make_shared<std::promise<Answer>>();
  auto fut = done->get_future();
  Call c{std::string(name), std::move(args), false,
         [done](Answer r) { done->set_value(std::move(r)); }, std::move(page)};
  // An unknown name answers with the not-found text at once, instead of waiting on a future that
  // nothing would fill.
  if (!dispatch(std::move(c))) return err(command_not_found(name));
  // Blocks the calling thread until the reply callable has run.
  return fut.get();
}

Result<Json> Dispatcher::call(std::string_view name, Json args) {
  return Result<Json>(answer(name, std::move(args)));
}

}  // namespace mk
