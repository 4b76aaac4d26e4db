#pragma once
// The application's fixed configuration: product, identifier, the main window, the capability
// set of the window host's own services and the embedded page. Built once at start-up.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asset_table.hpp"

namespace mk {

struct Rgba {
  uint8_t r, g, b, a;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path within the embedded assets
  int width = 0;     // size of the page's area (the web view), logical pixels
  int height = 0;
  Rgba background{0, 0, 0, 0};  // a = 0: the host's default
};

// Which of the window host's built-in services ("plugin:…" calls) pages in matching windows may
// use. The program's own commands are not governed by it.
struct Capability {
  std::vector<std::string> windows;      // label patterns; "*" matches every label
  std::vector<std::string> permissions;  // built-in call names
  bool allows(std::string_view label, std::string_view call) const;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the application-data directory
  WindowConfig main_window;
  std::vector<Capability> capabilities;
  std::span<const EmbeddedAsset> assets;

  bool allows(std::string_view label, std::string_view call) const;
};

// The configuration of this application.
AppConfig build_context();

}  // namespace mk
