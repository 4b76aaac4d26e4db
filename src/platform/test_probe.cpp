#include "platform/test_probe.hpp"

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/dispatcher.hpp"
#include "platform/app_window.hpp"
#include "platform/gobj.hpp"
#include "platform/window_host.hpp"

namespace mk {

namespace {

namespace fs = std::filesystem;

struct ProbeSettings {
  fs::path dir;
  std::string script;
  std::string phase;
  // By window label (UI thread): the pages that finished loading, and the web process that
  // serves the window's view.
  std::map<std::string, int> loads;
  std::map<std::string, pid_t> web_process;
};

void write_atomically(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(tmp, path);
}

// WebKit's web processes under this process: its children, or further down behind a sandbox's
// launcher.
std::set<pid_t> web_processes() {
  std::map<pid_t, std::vector<pid_t>> children;
  std::set<pid_t> web;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2 || state == 'Z')
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    children[static_cast<pid_t>(ppid)].push_back(pid);
    std::ifstream cmdline(e.path() / "cmdline", std::ios::binary);
    std::string program;
    std::getline(cmdline, program, '\0');
    if (fs::path(program).filename() == "WebKitWebProcess") web.insert(pid);
  }
  std::set<pid_t> found;
  std::vector<pid_t> todo{getpid()};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    if (web.contains(p)) found.insert(p);
    for (pid_t c : children[p]) todo.push_back(c);
  }
  return found;
}

// Notes which web process serves `label`'s view once its page has loaded: the one it had if that
// still runs, else the only one that serves no other window (none when that is not clear).
void note_web_process(ProbeSettings& s, const std::string& label) {
  const std::set<pid_t> running = web_processes();
  pid_t& mine = s.web_process[label];
  if (running.contains(mine)) return;
  mine = 0;
  std::vector<pid_t> unclaimed;
  for (pid_t p : running) {
    bool claimed = false;
    for (const auto& [other, pid] : s.web_process)
      claimed = claimed || (other != label && pid == p);
    if (!claimed) unclaimed.push_back(p);
  }
  if (unclaimed.size() == 1) mine = unclaimed.front();
}

struct ProbeRun {
  fs::path out;
  std::weak_ptr<PageScope> page;  // the page the script runs in
};

void probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeRun> run(static_cast<ProbeRun*>(data));
  // A page that went (a scenario that reloads it) reports nothing: the next page's run does.
  if (auto page = run->page.lock(); !page || page->ended()) return;
  gtk::GErrorPtr error;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, error.out());
  std::string text;
  if (value) {
    gtk::GCharPtr json(jsc_value_to_json(value, 0));
    text = json ? json.str() : "null";
    g_object_unref(value);
  } else {
    text = to_text(Json{{"probeError", error.message()}});
  }
  write_atomically(run->out, text);
}

std::string label_text(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
  const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return l ? l : "";
}

Json describe_menu(GtkWidget* bar) {
  Json menu = Json::array();
  if (!bar) return menu;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = tops; t; t = t->next) {
    Json items = Json::array();
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
    GList* children = sub ? gtk_container_get_children(GTK_CONTAINER(sub)) : nullptr;
    for (GList* c = children; c; c = c->next) items.push_back(label_text(GTK_WIDGET(c->data)));
    g_list_free(children);
    menu.push_back(Json{{"title", label_text(GTK_WIDGET(t->data))}, {"items", items}});
  }
  g_list_free(tops);
  return menu;
}

gboolean collect_accel(GtkAccelKey* key, GClosure*, gpointer data) {
  gtk::GCharPtr name(gtk_accelerator_name(key->accel_key, key->accel_mods));
  static_cast<Json*>(data)->push_back(name.str());
  return FALSE;
}

Json bound_accelerators(GtkWindow* window) {
  Json keys = Json::array();
  for (GSList* g = gtk_accel_groups_from_object(G_OBJECT(window)); g; g = g->next)
    gtk_accel_group_find(GTK_ACCEL_GROUP(g->data), collect_accel, &keys);
  return keys;
}

// The size of the window with the window manager's frame, and of the work area of its monitor.
std::pair<Json, Json> outer_size(GtkWindow* window) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
  if (!own) return {Json(), Json()};
  GdkRectangle frame{}, area{};
  gdk_window_get_frame_extents(own, &frame);
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(own), own),
                           &area);
  return {Json{frame.width, frame.height}, Json{area.width, area.height}};
}

// The text of the message shown in place of a page that failed again, while it is shown.
Json page_failed_text(AppWindow& w) {
  GtkWidget* bar = w.message_bar();
  if (!bar || !gtk_widget_get_visible(bar)) return Json();
  GList* children =
      gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))));
  std::string text;
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_LABEL(c->data)) text += gtk_label_get_text(GTK_LABEL(c->data));
  g_list_free(children);
  return text;
}

Json describe_window(AppWindow& w) {
  int width = 0, height = 0;
  gtk_window_get_size(w.window(), &width, &height);
  auto [frame, workarea] = outer_size(w.window());
  GtkAllocation view{};
  gtk_widget_get_allocation(GTK_WIDGET(w.view()), &view);
  const char* title = gtk_window_get_title(w.window());
  const char* uri = webkit_web_view_get_uri(w.view());
  return Json{{"label", w.label()},
              {"title", title ? title : ""},
              {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window())))},
              {"window", {width, height}},
              {"frame", frame},
              {"workarea", workarea},
              {"view", {view.width, view.height}},
              {"uri", uri ? uri : ""},
              {"viewShown", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.view())))},
              {"pageFailed", page_failed_text(w)},
              {"menu", describe_menu(w.menu_bar())},
              {"accelerators", bound_accelerators(w.window())}};
}

// The text of a menu item, wherever in the item its label sits.
std::string item_text(GtkWidget* widget) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) return "-";
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return "";
  std::string text;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && text.empty(); c = c->next) text = item_text(GTK_WIDGET(c->data));
  g_list_free(children);
  return text;
}

// The menus on screen outside the menu bar (a context menu): the texts of their items, and
// each is closed when `dismiss` is set.
Json popup_menus(bool dismiss) {
  Json menus = Json::array();
  std::vector<GtkWidget*> shown;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    GtkWidget* top = GTK_WIDGET(t->data);
    if (!gtk_widget_get_visible(top) ||
        gtk_window_get_window_type(GTK_WINDOW(top)) != GTK_WINDOW_POPUP)
      continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
    if (!child || !GTK_IS_MENU(child)) continue;
    // A submenu (of the menu bar or of another menu) is part of its parent.
    if (GTK_IS_MENU_ITEM(gtk_menu_get_attach_widget(GTK_MENU(child)))) continue;
    shown.push_back(child);
  }
  g_list_free(tops);
  for (GtkWidget* menu : shown) {
    Json items = Json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(c->data)))
        items.push_back(item_text(GTK_WIDGET(c->data)));
    }
    g_list_free(children);
    menus.push_back(items);
    if (dismiss) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
  }
  return menus;
}

// The menu item under `path` (submenu title, item text) in the window's menu bar.
GtkWidget* find_menu_item(AppWindow& w, const std::string& submenu, const std::string& item) {
  GtkWidget* found = nullptr;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(w.menu_bar()));
  for (GList* t = tops; t && !found; t = t->next) {
    if (label_text(GTK_WIDGET(t->data)) != submenu) continue;
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
    GList* items = sub ? gtk_container_get_children(GTK_CONTAINER(sub)) : nullptr;
    for (GList* i = items; i && !found; i = i->next)
      if (label_text(GTK_WIDGET(i->data)) == item) found = GTK_WIDGET(i->data);
    g_list_free(items);
  }
  g_list_free(tops);
  return found;
}

// The shown button, `widget` or one inside it, whose text is `text` (as on screen).
GtkWidget* find_button(GtkWidget* widget, const std::string& text) {
  if (!gtk_widget_get_visible(widget)) return nullptr;
  if (GTK_IS_BUTTON(widget) && item_text(widget) == text) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next)
    found = find_button(GTK_WIDGET(c->data), text);
  g_list_free(children);
  return found;
}

// A key press and release delivered through GTK's normal event path (accelerators, then the
// focused web view), as from the keyboard.
Status send_key(AppWindow& w, const std::string& accelerator) {
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
  if (key == 0) return err("bad key " + accelerator);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window()));
  if (!gdk_window) return err("window not realized");
  gtk_widget_grab_focus(GTK_WIDGET(w.view()));
  GdkDevice* keyboard =
      gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), key,
                                    &keys, &n);
  const guint16 code = n > 0 ? keys[0].keycode : 0;
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    e->key.send_event = FALSE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = mods;
    e->key.keyval = key;
    e->key.hardware_keycode = code;
    gdk_event_set_device(e, keyboard);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  return {};
}

// Accepts a file chooser once it has taken the path entered (its folder loads first), or
// after 10 s whatever it holds.
struct PendingAccept {
  gtk::GObjectPtr<GtkWidget> dialog;
  std::string path;
  int polls = 0;
};

gboolean accept_when_chosen(gpointer data) {
  auto* pending = static_cast<PendingAccept*>(data);
  GtkWidget* dialog = pending->dialog.get();
  if (!gtk_widget_get_visible(dialog)) return G_SOURCE_REMOVE;  // answered meanwhile
  gtk::GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  if ((chosen && chosen.str() == pending->path) || ++pending->polls >= 200) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Enters `path` in a file chooser as the user would (the folder and name of a save dialog, the
// file of an open dialog) and accepts it once the chooser holds it.
void accept_path(GtkWidget* dialog, const std::string& path) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  const fs::path p(path);
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else {
    gtk_file_chooser_select_filename(chooser, p.c_str());
  }
  auto* pending = new PendingAccept{gtk::GObjectPtr<GtkWidget>::retain(dialog), path};
  g_timeout_add_full(G_PRIORITY_DEFAULT, 50, accept_when_chosen, pending,
                     [](gpointer data) { delete static_cast<PendingAccept*>(data); });
}

// Answers the newest visible dialog (of `kind`, "file" or "message", when given) as the user
// would with its accept or cancel button; a file chooser accepted with a `path` is answered
// once it holds that path.
Result<Json> answer_dialog(bool accept, const std::optional<std::string>& kind,
                           const std::optional<std::string>& path) {
  GtkWidget* dialog = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    if (!GTK_IS_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
    if (kind && *kind != (GTK_IS_FILE_CHOOSER(t->data) ? "file" : "message")) continue;
    dialog = GTK_WIDGET(t->data);
  }
  g_list_free(tops);
  if (!dialog) return err("no dialog is open");
  const bool chooser = GTK_IS_FILE_CHOOSER(dialog);
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  Json info{{"kind", chooser ? "file" : "message"}, {"title", title ? title : ""}};
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    char* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    info["text"] = gtk::GCharPtr(text).str();
  }
  if (chooser && accept && path) {
    accept_path(dialog, *path);
    return info;
  }
  const int response = !accept   ? GTK_RESPONSE_CANCEL
                       : chooser ? GTK_RESPONSE_ACCEPT
                                 : GTK_RESPONSE_OK;
  gtk_dialog_response(GTK_DIALOG(dialog), response);
  return info;
}

}  // namespace

void install_test_probe(WindowHost& host, Dispatcher& d) {
  const char* dir = std::getenv("MK_TEST_PROBE_DIR");
  const char* script_path = std::getenv("MK_TEST_PROBE_SCRIPT");
  if (!dir || !*dir || !script_path || !*script_path) return;
  auto settings = std::make_shared<ProbeSettings>();
  settings->dir = dir;
  std::ifstream in(script_path, std::ios::binary);
  settings->script = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const char* phase = std::getenv("MK_TEST_PROBE_PHASE");
  settings->phase = phase ? phase : "1";

  AppHandle& app = host;
  d.add_sync("mk_probe_emit", [&app](const Args& a) -> Result<Json> {
    const std::string event = a.text("event");
    app.emit(event, a.value("payload"));
    return Json();
  });
  d.add_sync("mk_probe_windows", [&host, settings](const Args&) -> Result<Json> {
    Json out = Json::array();
    for (AppWindow* w : host.windows()) {
      Json window = describe_window(*w);
      window["loads"] = settings->loads[w->label()];
      out.push_back(std::move(window));
    }
    return out;
  });
  d.add_sync("mk_probe_web_process", [&host, settings](const Args& a) -> Result<Json> {
    const std::string label = a.text("label");
    if (!host.window(label)) return err("no such window");
    const pid_t pid = settings->web_process[label];
    if (pid <= 0 || !web_processes().contains(pid))
      return err("cannot tell which web process serves " + label);
    // As the out-of-memory killer would.
    if (a.boolean("kill") && ::kill(pid, SIGKILL) != 0) return err("kill failed");
    return Json(pid);
  });
  d.add_sync("mk_probe_button", [&host](const Args& a) -> Result<Json> {
    AppWindow* w = host.window(a.text("label"));
    if (!w) return err("no such window");
    GtkWidget* button = find_button(GTK_WIDGET(w->window()), a.text("text"));
    if (!button) return err("no such button");
    gtk_button_clicked(GTK_BUTTON(button));
    return Json();
  });
  d.add_sync("mk_probe_menu", [&host](const Args& a) -> Result<Json> {
    AppWindow* w = host.window(a.text("label"));
    if (!w) return err("no such window");
    GtkWidget* item = find_menu_item(*w, a.text("submenu"), a.text("item"));
    if (!item) return err("no such menu item");
    // Later, when asked: lets the page's report be written before an item that ends the app.
    const Json& delay = a.value("delayMs");
    const guint ms = delay.is_number_unsigned() ? delay.get<guint>() : 0;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer p) {
          gtk_menu_item_activate(GTK_MENU_ITEM(p));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(item), g_object_unref);
    return Json();
  });
  d.add_sync("mk_probe_key", [&host](const Args& a) -> Result<Json> {
    AppWindow* w = host.window(a.text("label"));
    if (!w) return err("no such window");
    Status s = send_key(*w, a.text("key"));
    if (!s) return err(s.error());
    return Json();
  });

  d.add_sync("mk_probe_popup_menus",
             [](const Args& a) -> Result<Json> { return popup_menus(a.boolean("dismiss")); });

  d.add_sync("mk_probe_dialog", [](const Args& a) -> Result<Json> {
    return answer_dialog(a.boolean("accept"), a.optional_text("kind"), a.optional_text("path"));
  });

  host.page_loaded_hook = [settings](AppWindow& w) {
    ++settings->loads[w.label()];
    note_web_process(*settings, w.label());
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "label", g_variant_new_string(w.label().c_str()));
    g_variant_dict_insert_value(&args, "phase", g_variant_new_string(settings->phase.c_str()));
    gtk::VariantPtr arguments(g_variant_dict_end(&args));
    webkit_web_view_call_async_javascript_function(
        w.view(), settings->script.c_str(), -1, arguments.get(), nullptr,
        "mirelkovan://app/__probe", nullptr, probe_done,
        new ProbeRun{settings->dir / (w.label() + ".json"), w.page()});
  };
}

}  // namespace mk
