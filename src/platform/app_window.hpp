#pragma once
// One application window: a GtkWindow holding the menu bar and a web view on the app's page,
// with its own user content manager (the bridge script, top frame only, and the "mirelkovan"
// message handler). Lives on the UI thread; other threads reach it only through its channel.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/answer.hpp"
#include "lib/json.hpp"
#include "lib/page_scope.hpp"
#include "lib/result.hpp"
#include "platform/app_config.hpp"
#include "platform/bridge_message.hpp"
#include "platform/display_gl.hpp"
#include "platform/gobj.hpp"
#include "platform/menu_model.hpp"
#include "platform/window_channel.hpp"

namespace mk {

using Reply = std::function<void(Answer)>;

class AppWindow {
 public:
  struct Hooks {
    // A call from this window's page (origin already checked); answer through `reply`.
    std::function<void(AppWindow&, BridgeCall, Reply)> call;
    // An ordinary menu item was activated in this window.
    std::function<void(const std::string& id)> menu_item;
    // The quit item.
    std::function<void()> quit;
    // The GtkWindow was destroyed.
    std::function<void(AppWindow&)> destroyed;
    // The page shown until now has gone (a new document, its web process ended, the window
    // closed); its scope has ended.
    std::function<void(PageRef)> page_ended;
#ifdef MK_TEST_PROBE
    // The page finished loading (test builds only).
    std::function<void(AppWindow&)> page_loaded;
#endif
  };

  // `gl`: what draws GL on this display, told to the page before its scripts run
  // (window.__MIRELKOVAN_RENDERING__: "gpu", or "cpu" on a software GL).
  AppWindow(const WindowConfig& config, WebKitWebContext* context, std::string_view bridge_script,
            DisplayGl gl, Hooks hooks);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Puts the menu bar above the web view and sizes the window so the page keeps its size (where
  // the monitor's work area has room for it).
  void set_menu(const MenuModel& menu);
  void show();

  const std::string& label() const {
    return channel_->label;
  }
  GtkWindow* window() const {
    return GTK_WINDOW(window_.get());
  }
  WebKitWebView* view() const {
    return view_;
  }
  GtkWidget* menu_bar() const {
    return menu_bar_;
  }
  // The message shown instead of a page that failed again soon after it was loaded again
  // (absent until first needed).
  GtkWidget* message_bar() const {
    return message_bar_;
  }
  const std::shared_ptr<WindowChannel>& channel() const {
    return channel_;
  }
  // The page shown now: it owns what its calls start.
  const PageRef& page() const {
    return page_;
  }

  // A reply to call `id` of the page that is shown now.
  Reply reply_to(int64_t id) const;

  void run_standard(StandardItem item);

 private:
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_message_response(GtkInfoBar*, gint response, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer);
  static gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer self);

  void send_batch(std::string batch, std::function<void()> done);
  // The configured size plus `extra_height`, cut to the monitor's work area.
  void size_window(int extra_height);
  // The page shown until now has gone: its listeners, undelivered messages and late replies go
  // with it, and its scope ends (with a new one for the next document).
  void page_gone();
  void end_page();
  // The app's page in the web view (the configured one), as a fresh document.
  void load_page();
  // After the page's web process ended: the page again, and when that was.
  void load_page_again();
  // Instead of the page: a message that it failed again, with Try Again.
  void show_page_failed();

  WindowConfig config_;
  Hooks hooks_;
  std::shared_ptr<WindowChannel> channel_;
  PageRef page_ = std::make_shared<PageScope>();
  gtk::GObjectPtr<GtkWidget> window_;
  gtk::GObjectPtr<WebKitUserContentManager> content_;
  gtk::GObjectPtr<GtkAccelGroup> accels_;
  GtkWidget* box_ = nullptr;          // owned by the window
  GtkWidget* menu_bar_ = nullptr;     // owned by the window
  GtkWidget* message_bar_ = nullptr;  // owned by the window
  WebKitWebView* view_ = nullptr;     // owned by the window
  gulong first_map_ = 0;              // the map-event handler, until the first map
  // When the page was last loaded again after its web process ended.
  std::optional<std::chrono::steady_clock::time_point> reloaded_at_;
  bool fullscreen_ = false;
  bool destroyed_ = false;
};

}  // namespace mk
