/*
 * Runs the GTK side of the program. run() initializes GTK on the calling thread, creates the
 * shared WebContext and a hidden main window, then runs the setup hook, shows the windows and
 * enters the main loop. Each window's hooks send page calls to route, which tries the host's
 * built-ins, checked against the config's permissions, before the dispatcher. The window map is
 * touched only on the UI thread, while a mutex-guarded list of window channels lets deliver and
 * deliver_output push event messages into every listening window's outbox from any thread.
 * Outboxes bump output_room_ when they gain room, and when_output_room waits on that before
 * running its continuation.
 */
#include "platform/window_host.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "lib/app_paths.hpp"
#include "lib/events.hpp"
#include "lib/json_describe.hpp"
#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "platform/asset_server.hpp"
#include "platform/bridge_script.hpp"
#include "platform/main_loop.hpp"

namespace mk {

namespace {

// The windows' icon: the product logo from the embedded page.
void set_default_icon(std::span<const EmbeddedAsset> assets) {
  AssetResponse logo = serve_asset(assets, "/app-icon.png");
  // Without the logo asset GTK keeps its own default icon.
  if (logo.status != 200) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo.body.data()),
                              logo.body.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The pixbuf belongs to the loader; gtk_window_set_default_icon takes its own reference, so
    // the loader can be released afterwards.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

int64_t read_callback_id(const Args& args, std::string_view key) {
  const Json& v = args.value(key);
  // Only a non-negative integer passes; any other value is reported through args.fail as not a
  // u32.
  if (!v.is_number_integer() || v.get<int64_t>() < 0) args.fail(key, invalid_type(v, "u32"));
  return v.get<int64_t>();
}

}  // namespace

WindowHost::WindowHost() {
  // add_builtin assigns by name, so a later built-in with the same name replaces one of these.
  add_event_service();
}

WindowHost::~WindowHost() = default;

void WindowHost::add_builtin(std::string name, Builtin handler) {
  builtins_[std::move(name)] = std::move(handler);
}
void WindowHost::on_menu_event(MenuListener listener) {
  menu_listener_ = std::move(listener);
}
void WindowHost::set_setup(SetupHook hook) {
  setup_ = std::move(hook);
}
void WindowHost::set_invoke_handler(Dispatcher& dispatcher) {
  dispatcher_ = &dispatcher;
}
void WindowHost::on_page_end(PageEnded listener) {
  page_ended_ = std::move(listener);
}

void WindowHost::add_event_service() {
  add_builtin("plugin:event|listen", [](AppWindow& w, const Args& args, Reply reply) {
    const std::string event = args.text("event");
    if (!valid_event_name(event)) {
      reply(err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
      return;
    }
    const int64_t handler = read_callback_id(args, "handler");
    // The answer is whatever listen returns for this event and callback id.
    reply(Json(w.channel()->listeners.listen(event, handler)));
  });
  add_builtin("plugin:event|unlisten", [](AppWindow& w, const Args& args, Reply reply) {
    const std::string event = args.text("event");
    const int64_t id = read_callback_id(args, "eventId");
    w.channel()->listeners.unlisten(event, id);
    w.channel()->outbox->forget(id);  // its unshown output no longer holds its stream back
    reply(Json());
  });
}

void WindowHost::run(AppConfig config) {
  gtk::set_ui_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "Mirelkovan: no display is available. It opens a window and needs a graphical "
                 "session (DISPLAY or WAYLAND_DISPLAY).\n");
    fatal_startup("error while running the application: no display available");
  }
  // F10 would open the menu bar; the terminal needs that key.
  g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", nullptr);

  config_ = std::move(config);
  data_dir_ = resolve_app_data_dir();
  // A data directory that cannot be created leaves the web view's store in memory; the database
  // step of the setup hook reports the failure.
  const bool writable = data_dir_ && create_private_dir(*data_dir_).ok();
  // Only a directory that exists and could be made private gets a persistent web store.
  context_ = std::make_unique<WebContext>(writable ? data_dir_ : std::nullopt, config_.assets);
  set_default_icon(config_.assets);

  // The main window stays hidden until the setup hook has run; then every window opened so far is
  // shown together.
  if (Status s = open_window(config_.main_window, /*show=*/false); !s)
    fatal_startup("error while running the application: " + s.error());
  if (setup_) {
    if (Status s = setup_(*this); !s)
      fatal_startup("Failed to setup app: error encountered during setup hook: " + s.error());
  }
  for (auto& [label, w] : windows_) w->show();
  gtk_main();
}

void WindowHost::set_menu(MenuModel menu) {
  menu_ = std::move(menu);
  for (auto& [label, w] : windows_) w->set_menu(*menu_);
}

Status WindowHost::open_window(const WindowConfig& config, bool show) {
  if (windows_.count(config.label))
    return err("a window with the label `" + config.label + "` already exists");
  AppWindow::Hooks hooks;
  hooks.call = [this](AppWindow& w, BridgeCall call, Reply reply) {
    route(w, std::move(call), std::move(reply));
  };
  hooks.menu_item = [this](const std::string& id) {
    if (menu_listener_) menu_listener_(id);
  };
  // Quitting from a window ends the process at once with status 0, without destructors or atexit
  // handlers.
  hooks.quit = [] { _exit(0); };
  hooks.destroyed = [this](AppWindow& w) { window_destroyed(w); };
  hooks.page_ended = [this](PageRef page) {
    // The page ends its own scope before the program's listener hears of it.
    page->end();
    if (page_ended_) page_ended_(page);
  };
#ifdef MK_TEST_PROBE
  hooks.page_loaded = [this](AppWindow& w) {
    if (page_loaded_hook) page_loaded_hook(w);
  };
#endif
  auto window = std::make_unique<AppWindow>(config, context_->get(), bridge_script(), display_gl(),
                                            std::move(hooks));
  if (menu_) window->set_menu(*menu_);
  if (show) window->show();
  // Any outbox gaining room bumps output_room_, so every pending when_output_room looks again.
  window->channel()->outbox->on_room([this] { output_room_.notify(); });
  {
    // The channel list is what other threads read; the window map below stays on the UI thread.
    std::lock_guard lock(channels_mu_);
    channels_.push_back(window->channel());
  }
  windows_.emplace(config.label, std::move(window));
  return {};
}

Status WindowHost::build_app_window(const std::string& label) {
  WindowConfig config = config_.main_window;
  config.label = label;
  config.background = {};  // extra windows keep the host's defaults beyond page, title and size
  Status result;
  // Callable from any thread: the window is opened on the UI thread and this waits for its status.
  gtk::run_on_ui_and_wait([&] { result = open_window(config, /*show=*/true); });
  return result;
}

AppWindow* WindowHost::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<AppWindow*> WindowHost::windows() {
  std::vector<AppWindow*> out;
  for (auto& [label, w] : windows_) out.push_back(w.get());
  return out;
}

void WindowHost::window_destroyed(AppWindow& window) {
  {
    std::lock_guard lock(channels_mu_);
    // The channel goes first, so no later event is pushed into a closed window's outbox.
    std::erase(channels_, window.channel());
  }
  auto it = windows_.find(window.label());
  if (it == windows_.end()) return;
  // The object is inside its own signal emission: free it from the main loop.
  std::shared_ptr<AppWindow> dead(std::move(it->second));
  windows_.erase(it);
  // The last window closed: the process ends at once (sessions, shells and the log queue are
  // left as they are).
  if (windows_.empty()) _exit(0);
  // The lambda's copy of `dead` keeps the window alive until the posted task has run and is
  // destroyed.
  gtk::post_to_ui([dead] {});
}

void WindowHost::route(AppWindow& window, BridgeCall call, Reply reply) {
  // Copied because call.cmd is moved into the Call below but is still needed for the not-found and
  // exception answers.
  const std::string name = call.cmd;
  try {
    if (auto b = builtins_.find(call.cmd); b != builtins_.end()) {
      // Built-ins are checked against the config's permissions for this window's label before they
      // run.
      if (!config_.allows(window.label(), call.cmd)) {
        reply(err(call.cmd + " not allowed on window " + window.label()));
        return;
      }
      Args args(call.cmd, call.args, call.bytes);
      b->second(window, args, reply);
      return;
    }
    if (!dispatcher_) {
      reply(err(command_not_found(call.cmd)));
      return;
    }
    Call c{std::move(call.cmd), std::move(call.args), call.bytes, reply, window.page()};
    // false from dispatch means no command of that name is registered.
    if (!dispatcher_->dispatch(std::move(c))) reply(err(command_not_found(name)));
  } catch (...) {
    // Any exception, from a built-in or from dispatch, becomes this command's answer instead of
    // leaving route.
    reply(answer_for_exception(name, std::current_exception()));
  }
}

std::vector<std::shared_ptr<WindowChannel>> WindowHost::channels() {
  std::lock_guard lock(channels_mu_);
  // A copy, so callers push to outboxes without holding channels_mu_.
  return channels_;
}

void WindowHost::deliver(std::string name, Json payload) {
  std::string payload_text;
  for (const auto& ch : channels()) {
    // Read once per window, so every message of this event is tagged with the page that was
    // current then.
    const uint64_t page = ch->outbox->page();
    for (const auto& l : ch->listeners.of(name)) {
      // The payload is turned into text once, and only when some window listens.
      if (payload_text.empty()) payload_text = to_text(payload);
      ch->outbox->push(event_message(l.handler, name, l.id, payload_text), page);
    }
  }
}

void WindowHost::deliver_output(std::string name, std::string text) {
  std::optional<std::string> escaped;  // made once, for every listener
  for (const auto& ch : channels()) {
    const uint64_t page = ch->outbox->page();
    for (const auto& l : ch->listeners.of(name)) {
      if (!escaped) escaped = json_string_body(text);
      // Both the escaped text and the raw length go to the outbox.
      ch->outbox->push_output(OutputTarget{l.id, l.handler, name}, *escaped, text.size(), page);
    }
  }
}

bool WindowHost::output_owed(const std::string& name) {
  for (const auto& ch : channels()) {
    for (const auto& l : ch->listeners.of(name)) {
      // One listener over budget in any window is enough to count the output as owed.
      if (ch->outbox->over_budget(l.id)) return true;
    }
  }
  return false;
}

void WindowHost::when_output_room(const std::string& name, std::function<void()> then) {
  const uint64_t seen = output_room_.count();  // before the look, so no change is missed
  if (!output_owed(name)) {
    then();
    return;
  }
  // Each change after `seen` reruns the whole check, since room in one outbox need not clear the
  // others; `then` runs once no listener of `name` is over budget.
  output_room_.when_changed(seen, [this, name, then = std::move(then)]() mutable {
    when_output_room(name, std::move(then));
  });
}

}  // namespace mk
