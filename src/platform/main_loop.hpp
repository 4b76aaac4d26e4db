#pragma once
// The UI thread: every GTK and WebKit call happens there. Other threads post work to it.
#include <functional>

namespace mk::gtk {

// Marks the calling thread as the UI thread (called once, by the window host, before GTK starts).
void set_ui_thread();
bool on_ui_thread();

// Runs `fn` on the UI thread from the main loop, soon; callable from any thread.
void post_to_ui(std::function<void()> fn);

// Runs `fn` on the UI thread and waits for it (runs it at once when already there).
void run_on_ui_and_wait(const std::function<void()>& fn);

}  // namespace mk::gtk
