/*
 * Tells whether a URI lies in the app's own origin. It parses the URI with GLib and checks it part
 * by part.
 */
#include "platform/app_origin.hpp"

#include <glib.h>

#include <string>

namespace mk {

bool is_app_uri(std::string_view uri) {
  std::string s(uri);
  // Text GLib cannot parse gives false.
  GUri* u = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return false;
  const char* scheme = g_uri_get_scheme(u);
  const char* host = g_uri_get_host(u);
  // Scheme and host are compared ignoring ASCII case. Any explicit port or userinfo fails the
  // check; the path and query are not looked at.
  bool ok = scheme && host && g_ascii_strcasecmp(scheme, std::string(kAppScheme).c_str()) == 0 &&
            g_ascii_strcasecmp(host, "app") == 0 && g_uri_get_port(u) == -1 &&
            g_uri_get_userinfo(u) == nullptr;
  g_uri_unref(u);
  return ok;
}

}  // namespace mk
