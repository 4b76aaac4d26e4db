#pragma once
// The application menu as data: submenus of items, each either an ordinary item (id, text,
// accelerator text) or one of the window host's standard items. Every window shows the same menu.
#include <optional>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace mk {

enum class StandardItem {
  Separator,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  CloseWindow,
};

struct Accelerator {
  unsigned key = 0;        // GDK key value
  unsigned modifiers = 0;  // GdkModifierType bits
};

struct MenuItem {
  std::optional<StandardItem> standard;  // set: a standard item, the fields below are unused
  std::string id;
  std::string text;
  std::optional<Accelerator> accelerator;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

struct MenuModel {
  std::vector<Submenu> submenus;
};

// An ordinary item; the accelerator text ("Ctrl+N", "CmdOrCtrl+N", "Shift+Alt+F4", ...) is parsed.
Result<MenuItem> menu_item(std::string id, std::string text, std::string_view accelerator);
MenuItem standard_item(StandardItem kind);

// "Ctrl+N" -> Control+n. Modifiers: Ctrl/Control, CmdOrCtrl/CommandOrControl (Control here),
// Shift, Alt/Option, Super/Meta; the key: a letter, a digit, F1..F24 or a key name GDK knows.
Result<Accelerator> parse_accelerator(std::string_view text);

// The text a standard item shows (no access keys, no accelerator).
const char* standard_item_text(StandardItem kind);

}  // namespace mk
