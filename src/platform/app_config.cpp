/*
 * Holds the application's fixed configuration and answers whether a window label may use a
 * built-in call. A call is allowed when any capability lists it and also matches the label.
 */
#include "platform/app_config.hpp"

#include <glib.h>

#include <algorithm>

namespace mk {

bool Capability::allows(std::string_view label, std::string_view call) const {
  const std::string l(label);
  // g_pattern_match_simple does glob matching ('*' and '?'), so "*" matches every label.
  const bool window = std::any_of(windows.begin(), windows.end(), [&](const std::string& p) {
    return g_pattern_match_simple(p.c_str(), l.c_str());
  });
  // Both must hold: a matching window whose call is not listed is refused.
  return window && std::find(permissions.begin(), permissions.end(), call) != permissions.end();
}

bool AppConfig::allows(std::string_view label, std::string_view call) const {
  return std::any_of(capabilities.begin(), capabilities.end(),
                     [&](const Capability& c) { return c.allows(label, call); });
}

AppConfig build_context() {
  AppConfig c;
  c.product_name = "Mirelkovan";
  c.version = "0.1.0";
  c.identifier = "dev.mirelkovan.app";
  c.main_window =
      WindowConfig{"main", "Mirelkovan", "index.html", 1200, 800, {0x1e, 0x1e, 0x2e, 0xff}};
  // One capability covering every window, so each window gets these built-in calls and no others.
  c.capabilities.push_back(Capability{
      {"*"},
      {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open", "plugin:dialog|save",
       "plugin:dialog|message", "plugin:dialog|confirm", "plugin:opener|open_url"}});
  c.assets = embedded_assets();
  return c;
}

}  // namespace mk
