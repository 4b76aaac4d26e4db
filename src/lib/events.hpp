#pragma once
// Events pushed from the back end to every window: a name and one JSON payload.
//
// Terminal output is an event stream of its own (emit_output): a page acknowledges the text once
// its terminal has shown it, and the stream's writer waits (output_room() in a coroutine,
// when_output_room() on a thread of its own) while a page that listens owes too much of it, so a
// flood is throttled back to its source instead of piling up. Any terminal stream paces the same
// way, whatever its source.
#include <functional>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "lib/json.hpp"

namespace mk {

// Letters and digits (Unicode ones included), '-', '/', ':' and '_'; nothing else, and not empty.
bool valid_event_name(std::string_view name);

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Callable from any thread. An event whose name is not valid is dropped.
  void emit(std::string_view name, Json payload) {
    if (valid_event_name(name)) deliver(std::string(name), std::move(payload));
  }

  // A piece of the terminal output stream `name`: the page receives it as the event `name` with
  // the text as payload (pieces still waiting for the page may arrive joined). Any thread.
  void emit_output(std::string_view name, std::string text) {
    if (valid_event_name(name)) deliver_output(std::string(name), std::move(text));
  }

  // Runs `then` once no page that listens to `name` owes too much of that stream's output: at
  // once, on this thread, when none does (always in headless runs); otherwise later, on the
  // thread that freed the room. Any thread.
  virtual void when_output_room(const std::string& name, std::function<void()> then) {
    (void)name;
    then();
  }

  // when_output_room() for a coroutine: resumes on its executor. Never blocks a thread.
  asio::awaitable<void> output_room(const std::string& name);

 protected:
  virtual void deliver(std::string name, Json payload) = 0;
  virtual void deliver_output(std::string name, std::string text) {
    deliver(std::move(name), Json(std::move(text)));
  }
};

}  // namespace mk
