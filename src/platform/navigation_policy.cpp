#include "platform/navigation_policy.hpp"

#include <glib.h>

#include <string>

#include "platform/app_origin.hpp"

namespace mk {

namespace {

// The scheme in lower case, or empty when the text is not an absolute URI.
std::string scheme_of(std::string_view uri) {
  std::string s(uri);
  char* scheme = g_uri_parse_scheme(s.c_str());
  if (!scheme) return {};
  std::string out(scheme);
  g_free(scheme);
  for (auto& c : out) c = g_ascii_tolower(c);
  return out;
}

// A parsed absolute URI whose host is present (rejects "http:foo" and other odd forms).
bool has_host(std::string_view uri) {
  std::string s(uri);
  GUri* u = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return false;
  const char* host = g_uri_get_host(u);
  bool ok = host && *host;
  g_uri_unref(u);
  return ok;
}

}  // namespace

Navigation decide_navigation(std::string_view uri, bool user_gesture) {
  if (is_app_uri(uri)) return Navigation::Allow;
  // An iframe without a source starts as an empty document of its parent's origin.
  if (uri == "about:blank" || uri == "about:srcdoc") return Navigation::Allow;
  const std::string scheme = scheme_of(uri);
  if ((scheme == "http" || scheme == "https") && user_gesture && has_host(uri))
    return Navigation::OpenExternally;
  return Navigation::Refuse;
}

bool opener_allows(std::string_view uri) {
  const std::string scheme = scheme_of(uri);
  return (scheme == "http" || scheme == "https") && has_host(uri);
}

}  // namespace mk
