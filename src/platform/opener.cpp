/*
 * Registers the open_url command: a URL that passes opener_allows goes to GIO's default handler
 * asynchronously, and the launch's outcome becomes the command's reply.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

#include "platform/gobj.hpp"
#include "platform/navigation_policy.hpp"
#include "platform/window_host.hpp"

namespace mk {

namespace {
void launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(Status)>> done(
      static_cast<std::function<void(Status)>*>(data));
  gtk::GErrorPtr error;
  if (g_app_info_launch_default_for_uri_finish(result, error.out()))
    (*done)({});
  else
    (*done)(err(error.message()));
}
}  // namespace

void launch_uri(const std::string& uri, std::function<void(Status)> done) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched,
                                          new std::function<void(Status)>(std::move(done)));
}

void add_opener_service(WindowHost& host) {
  host.add_builtin("plugin:opener|open_url", [](AppWindow&, const Args& args, Reply reply) {
    const std::string url = args.text("url");
    // A refused URL is answered at once and never reaches GIO.
    if (!opener_allows(url)) {
      reply(err("Not allowed to open url " + url));
      return;
    }
    launch_uri(url, [reply](Status s) {
      if (s)
        reply(Json());
      else
        reply(err(s.error()));
    });
  });
}

}  // namespace mk
