/*
 * Hosts one app page in a GTK window with a WebKit view and carries the bridge both ways. Script
 * messages come in through on_script_message, where they are parsed as output acknowledgements or
 * as calls for hooks_.call; batches from the channel's outbox go out through send_batch as a
 * JavaScript call. Navigation, popups, permissions and the context menu are filtered by signal
 * handlers. Each committed load, and each crash of the web process, starts a new page scope and
 * hands the old one to hooks_.page_ended. A crash soon after a reload shows an info bar instead of
 * reloading again.
 */
#include "platform/app_window.hpp"

#include <unistd.h>

#include <utility>

#include "lib/logging.hpp"
#include "platform/app_origin.hpp"
#include "platform/context_menu.hpp"
#include "platform/menu_bar.hpp"
#include "platform/navigation_policy.hpp"
#include "platform/opener.hpp"
#include "platform/page_recovery.hpp"
#include "platform/window_fit.hpp"

namespace mk {

namespace {

// The detail in the "script-message-received::mirelkovan" connection must match this name, or
// on_script_message is never called.
constexpr const char* kHandlerName = "mirelkovan";
// The one script the window host runs in the page: hand a batch (an argument, never spliced into
// the script text) to the bridge.
constexpr const char* kReceiveBody =
    "window.__MIRELKOVAN_INTERNALS__.__receive(JSON.parse(batch));";
constexpr const char* kReceiveSource = "mirelkovan://app/__bridge";
constexpr const char* kPageFailedText =
    "This window's page stopped unexpectedly again, soon after it was reloaded. Its sessions and "
    "terminals have been closed.";

void warn(const std::string& what, const std::string& detail) {
  log::event(log::Level::Warn, "mirelkovan_lib", {log::msg(what), log::debug("detail", detail)});
}

// Returning no view from the "create" signal means a window.open or a target link creates no
// window.
GtkWidget* refuse_popup(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Takes back the std::function that send_batch allocated and deletes it once it has run. `done`
// runs whether the call succeeded or not, so the outbox always hears that the batch is finished.
void batch_delivered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
  gtk::GErrorPtr error;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, error.out());
  if (value) g_object_unref(value);
  (*done)();
}

// The caller owns the returned reference.
WebKitSettings* make_settings() {
  WebKitSettings* s = webkit_settings_new();
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(s, FALSE);
#else
  webkit_settings_set_enable_developer_extras(s, TRUE);
#endif
#ifdef MK_TEST_PROBE
  webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
#endif
  // Scripts cannot open windows; the page's own scripts may read and write the clipboard.
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(s, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  return s;
}

// Alpha 0 keeps the host's default colour. Otherwise the CSS rule is built from this window's
// colour, with alpha written as a fraction (255 gives 1.000).
void apply_background(GtkWidget* window, Rgba c) {
  if (c.a == 0) return;
  // The page's colour behind the web view; the menu bar keeps the theme's own background.
  char css[192];
  g_snprintf(css, sizeof css,
             "window.mirelkovan { background-color: rgba(%u,%u,%u,%.3f); }"
             " window.mirelkovan menubar { background-color: @theme_bg_color; }",
             c.r, c.g, c.b, c.a / 255.0);
  // The "window.mirelkovan" selectors in the rule match this class.
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "mirelkovan");
  // Screen-wide (once), so the rule reaches the menu bar inside the window too.
  static bool installed = false;
  // Only the first call installs the provider. Later windows only get the class, so they show the
  // colour of the first call.
  if (installed) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider.
  g_object_unref(provider);
}

}  // namespace

// Order matters here. The content manager, with its scripts and message handler, must exist before
// the view is built on it; every signal is connected before load_page, so the first commit already
// reaches on_load_changed.
AppWindow::AppWindow(const WindowConfig& config, WebKitWebContext* context,
                     std::string_view bridge_script, DisplayGl gl, Hooks hooks)
    : config_(config),
      hooks_(std::move(hooks)),
      channel_(std::make_shared<WindowChannel>(config.label)) {
  // GTK owns a new toplevel window, so a reference is taken here. The widget is destroyed
  // explicitly, in the destructor, unless GTK has already destroyed it.
  window_ = gtk::GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* win = window();
  gtk_window_set_title(win, config.title.c_str());
  // This is the first sizing, without a menu bar; set_menu sizes the window again with the bar's
  // height.
  size_window(0);
  apply_background(window_.get(), config.background);
  accels_ = gtk::GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(win, accels_.get());

  // Into the top frame of the app's own pages only: a constant line that tells the page how to
  // draw its terminals, then the bridge script.
  content_ = gtk::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Scripts are injected only into URIs that match this null-terminated list, so a page from any
  // other origin gets neither the rendering line nor the bridge.
  const char* allow[] = {"mirelkovan://app/*", nullptr};
  // DisplayGl::Hardware gives the line window.__MIRELKOVAN_RENDERING__ = "gpu"; and any other
  // value gives "cpu".
  const std::string rendering = std::string("window.__MIRELKOVAN_RENDERING__ = \"") +
                                (gl == DisplayGl::Hardware ? "gpu" : "cpu") + "\";";
  for (const std::string& source : {rendering, std::string(bridge_script)}) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    // The content manager keeps its own reference to the script.
    webkit_user_script_unref(script);
  }
  g_signal_connect(content_.get(), "script-message-received::mirelkovan",
                   G_CALLBACK(&AppWindow::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_.get(), kHandlerName);

  WebKitSettings* settings = make_settings();
  // The web context and the content manager can only be set when the view is constructed, hence
  // g_object_new.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_.get(), "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  // The same rule applies as for the window: alpha 0 leaves the view's default. Otherwise each
  // channel is scaled to 0–1, so 255 becomes 1.0.
  if (config.background.a != 0) {
    const GdkRGBA bg{config.background.r / 255.0, config.background.g / 255.0,
                     config.background.b / 255.0, config.background.a / 255.0};
    webkit_web_view_set_background_color(view_, &bg);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&AppWindow::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(refuse_popup), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&AppWindow::on_load_changed), this);
  // The handlers connected with null data do not use the window. The destructor's disconnects by
  // `this` therefore leave them in place.
  g_signal_connect(view_, "permission-request", G_CALLBACK(&AppWindow::on_permission_request),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(&AppWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&AppWindow::on_context_menu), nullptr);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed at the end, so the menu bar and the message bar, both packed at the start, sit above
  // the view.
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win), box_);
  g_signal_connect(win, "window-state-event", G_CALLBACK(&AppWindow::on_window_state), this);
  g_signal_connect(win, "destroy", G_CALLBACK(&AppWindow::on_destroy), this);
  // The handler id is kept so that on_first_map can disconnect itself and run only once.
  first_map_ = g_signal_connect(win, "map-event", G_CALLBACK(&AppWindow::on_first_map), this);

  // This captures a raw `this`. The outbox is closed in on_destroy and first in the destructor,
  // before any member goes away.
  channel_->outbox->attach([this](std::string batch, std::function<void()> done) {
    send_batch(std::move(batch), std::move(done));
  });

  load_page();
}

AppWindow::~AppWindow() {
  // Closing the outbox first stops any batch being sent to a view that is being torn down.
  channel_->outbox->close();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  // If GTK has already destroyed the window, it is not destroyed a second time. Otherwise this
  // object's handlers are disconnected first, so that gtk_widget_destroy's "destroy" signal does
  // not run on_destroy and hooks_.destroyed on an object that is part-way through destruction.
  if (!destroyed_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_.get());
  }
}

void AppWindow::set_menu(const MenuModel& menu) {
  // Custom item ids go to hooks_.menu_item; standard items are carried out by this window through
  // run_standard.
  MenuActions actions{[this](const std::string& id) {
                        if (hooks_.menu_item) hooks_.menu_item(id);
                      },
                      [this](StandardItem item) { run_standard(item); }};
  GtkWidget* bar = make_menu_bar(menu, accels_.get(), actions);
  menu_bar_ = bar;
  gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
  // The page keeps its configured size; the menu bar adds to the window's height.
  int bar_height = 0;
  // Adding the bar's height keeps the page area at its configured size: a bar 30 high turns
  // 1200×800 into a request for 1200×830, which size_window then fits.
  gtk_widget_get_preferred_height(bar, nullptr, &bar_height);
  size_window(bar_height);
}

void AppWindow::size_window(int extra_height) {
  WindowSize size{config_.width, config_.height + extra_height};
  // When the opening workarea is known, the size is shrunk to fit within it. The default size and
  // a resize are both set, so the size holds whether or not the window has been shown yet.
  if (auto area = opening_workarea(window())) size = fit_within(size, {area->width, area->height});
  gtk_window_set_default_size(window(), size.width, size.height);
  gtk_window_resize(window(), size.width, size.height);
}

void AppWindow::show() {
  gtk_widget_show_all(window_.get());
}

// The Reply keeps the outbox alive through its shared_ptr, not the window. It is tagged with the
// page generation current when the call arrived, not when the call is answered.
Reply AppWindow::reply_to(int64_t id) const {
  auto outbox = channel_->outbox;
  const uint64_t page = outbox->page();
  return [outbox, page, id](Answer answer) { outbox->push(reply_message(id, answer), page); };
}

void AppWindow::run_standard(StandardItem item) {
  switch (item) {
    case StandardItem::Separator:
      break;
    case StandardItem::Quit:
      if (hooks_.quit) hooks_.quit();
      break;
    case StandardItem::Undo:
      // Editing commands act on whatever has focus inside the web view.
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardItem::Redo:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardItem::Cut:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardItem::Copy:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardItem::Paste:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardItem::SelectAll:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardItem::ToggleFullScreen:
      // Relies on fullscreen_, which on_window_state keeps up to date from GDK's state events.
      if (fullscreen_)
        gtk_window_unfullscreen(window());
      else
        gtk_window_fullscreen(window());
      break;
    case StandardItem::Minimize:
      gtk_window_iconify(window());
      break;
    case StandardItem::CloseWindow:
      // gtk_window_close asks to close, as the title bar button does, instead of destroying the
      // window.
      gtk_window_close(window());
      break;
  }
}

void AppWindow::send_batch(std::string batch, std::function<void()> done) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "batch", g_variant_new_string(batch.c_str()));
  // Held here and let go after the call: the call does not take the arguments, so a floating
  // variant would keep every batch's copy in this process.
  gtk::VariantPtr arguments(g_variant_dict_end(&args));
  // A length of -1 means the body is NUL-terminated. `done` is moved to the heap because it must
  // outlive this call, and batch_delivered frees it.
  webkit_web_view_call_async_javascript_function(view_, kReceiveBody, -1, arguments.get(), nullptr,
                                                 kReceiveSource, nullptr, batch_delivered,
                                                 new std::function<void()>(std::move(done)));
}

void AppWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                  gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  // Messages that arrive after GTK has destroyed the window are dropped.
  if (w->destroyed_) return;
  // Only the app's own page may use the bridge.
  const char* uri = webkit_web_view_get_uri(w->view_);
  // The check uses the view's current URI. A missing URI is refused too.
  if (!uri || !is_app_uri(uri)) {
    warn("bridge message refused: the page is not the app's", uri ? uri : "");
    return;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!JSC_IS_VALUE(value) || !jsc_value_is_string(value)) return;
  gtk::GCharPtr text(jsc_value_to_string(value));
  const std::string_view body = text.get() ? text.get() : "";
  // Acknowledgements are tried first, so a body that parses as acknowledgements is never treated
  // as a call.
  if (auto acks = parse_output_acks(body)) {
    for (const OutputAck& a : *acks)
      w->channel_->outbox->acknowledge(a.listener, a.bytes, a.window);
    return;
  }
  auto call = parse_bridge_call(body);
  if (!call) return;
  // The Reply is made before the error check, so a call that failed to parse still gets an error
  // answer under its own id.
  Reply reply = w->reply_to(call->id);
  if (!call->error.empty()) {
    reply(err(call->error));
    return;
  }
  if (w->hooks_.call) w->hooks_.call(*w, std::move(*call), std::move(reply));
}

gboolean AppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  // Other kinds of decision, such as responses, return FALSE and are left to WebKit's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  const Navigation verdict =
      decide_navigation(target, webkit_navigation_action_is_user_gesture(action));
  // Pages open in new windows only through the app's own window commands.
  if (verdict == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == Navigation::OpenExternally)
    launch_uri(target, [target](Status s) {
      if (!s) warn("opening a link in the system browser failed: " + s.error(), target);
    });
  else if (verdict == Navigation::Refuse)
    warn("navigation refused", target);
  // TRUE tells WebKit that the decision has been made here.
  return TRUE;
}

// Runs on every commit and on every crash, so a crash followed by a reload comes here twice; the
// second time it ends the fresh, empty scope.
void AppWindow::page_gone() {
  channel_->listeners.clear();
  channel_->outbox->new_page();
  end_page();
}

void AppWindow::end_page() {
  // The old scope goes to hooks_.page_ended, and this window goes on with a new one.
  PageRef gone = std::exchange(page_, std::make_shared<PageScope>());
  if (hooks_.page_ended) hooks_.page_ended(std::move(gone));
}

void AppWindow::load_page() {
  const std::string page = std::string(kAppOrigin) + "/" + config_.page;
  webkit_web_view_load_uri(view_, page.c_str());
}

void AppWindow::load_page_again() {
  // recover_page compares this time with the time of the next crash to choose between reloading
  // and showing the message.
  reloaded_at_ = std::chrono::steady_clock::now();
  if (message_bar_) gtk_widget_hide(message_bar_);
  gtk_widget_show(GTK_WIDGET(view_));
  load_page();
}

void AppWindow::show_page_failed() {
  // The bar is built on first need and reused; its response handler is connected only once.
  if (!message_bar_) {
    message_bar_ = gtk_info_bar_new_with_buttons("_Try Again", GTK_RESPONSE_ACCEPT, nullptr);
    GtkInfoBar* bar = GTK_INFO_BAR(message_bar_);
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_ERROR);
    GtkWidget* text = gtk_label_new(kPageFailedText);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), text);
    g_signal_connect(bar, "response", G_CALLBACK(&AppWindow::on_message_response), this);
    // Under the menu bar, in place of the view.
    gtk_box_pack_start(GTK_BOX(box_), message_bar_, FALSE, FALSE, 0);
  }
  // The view would go on showing the dead page's last picture.
  gtk_widget_hide(GTK_WIDGET(view_));
  gtk_widget_show_all(message_bar_);
  // The keyboard's focus on Try Again (the bar's only focusable part).
  gtk_widget_child_focus(message_bar_, GTK_DIR_TAB_FORWARD);
}

void AppWindow::on_message_response(GtkInfoBar*, gint response, gpointer self) {
  // Any other response, such as closing the bar, leaves it showing.
  if (response == GTK_RESPONSE_ACCEPT) static_cast<AppWindow*>(self)->load_page_again();
}

void AppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  // A new document (a reload by any path included): the old page goes with all it started.
  if (event == WEBKIT_LOAD_COMMITTED) w->page_gone();
#ifdef MK_TEST_PROBE
  if (event == WEBKIT_LOAD_FINISHED && w->hooks_.page_loaded) w->hooks_.page_loaded(*w);
#endif
}

gboolean AppWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer) {
  // The page may use the clipboard (the terminal copies and pastes); nothing else is granted.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  // TRUE marks the request as handled, so WebKit applies no default of its own.
  return TRUE;
}

void AppWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  const PageRecovery next = recover_page(w->reloaded_at_, std::chrono::steady_clock::now());
  log::event(log::Level::Error, "mirelkovan_lib",
             {log::msg("web process terminated"), log::display("window", w->label()),
              log::display("reason", std::to_string(static_cast<int>(reason))),
              log::display("then", next == PageRecovery::Reload ? "reload" : "message")});
  // The page is gone with its listeners: nothing will acknowledge the output it was sent, so
  // the terminals it showed must not wait for it, and nothing can reach what it started.
  w->page_gone();
  // page_gone still runs for a destroyed window, but nothing is reloaded or shown in it.
  if (w->destroyed_) return;
  if (next == PageRecovery::Reload)
    w->load_page_again();
  else
    w->show_page_failed();
}

gboolean AppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<AppWindow*>(self)->fullscreen_ =
      (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // FALSE lets other handlers see the event as well.
  return FALSE;
}

void AppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  // The flag makes the destructor skip destroying the widget again and makes on_script_message
  // drop messages; hooks_.destroyed runs last.
  w->destroyed_ = true;
  w->channel_->outbox->close();
  w->end_page();  // the window's page goes with it, as on a reload
  if (w->hooks_.destroyed) w->hooks_.destroyed(*w);
}

gboolean AppWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer) {
  // trim_context_menu's result is passed straight back to WebKit as the handler's result.
  return trim_context_menu(menu, hit);
}

gboolean AppWindow::on_first_map(GtkWidget* widget, GdkEvent*, gpointer self) {
  // Placed by the window manager now: the frame it added, and the monitor, are known.
  g_signal_handler_disconnect(widget, std::exchange(static_cast<AppWindow*>(self)->first_map_, 0));
  fit_frame_to_workarea(GTK_WINDOW(widget));
  return FALSE;
}

}  // namespace mk
