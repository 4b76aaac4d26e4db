/*
 * Tracks which thread is the UI thread and moves work onto it through GLib idle sources on the
 * default context. Each posted function is heap-allocated, run once by run_posted, and deleted by
 * free_posted.
 */
#include "platform/main_loop.hpp"

#include <glib.h>

#include <future>
#include <thread>

#include "lib/logging.hpp"
#include "lib/panic.hpp"

namespace mk::gtk {

namespace {
std::thread::id g_ui_thread;

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (const PanicError& e) {
    log_panic(e.message(), e.file(), e.line());
  } catch (const std::exception& e) {
    log_panic(e.what(), "ui callback", 0);
  }
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}
}  // namespace

void set_ui_thread() {
  g_ui_thread = std::this_thread::get_id();
}
bool on_ui_thread() {
  return std::this_thread::get_id() == g_ui_thread;
}

void post_to_ui(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                  free_posted);
}

void run_on_ui_and_wait(const std::function<void()>& fn) {
  if (on_ui_thread()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto fut = done.get_future();
  // The by-reference captures stay valid because fut.get below blocks this frame until the promise
  // is set. An exception from fn is carried back and rethrown to the caller by fut.get.
  post_to_ui([&] {
    try {
      fn();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  fut.get();
}

}  // namespace mk::gtk
