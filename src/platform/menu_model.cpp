/*
 * Parses accelerator text into a GDK keyval and modifier mask, and builds MenuItem values.
 * parse_accelerator strips "modifier+" prefixes off the front case-insensitively, then reads what
 * remains as the key. menu_item passes any parse error up unchanged; an empty accelerator leaves
 * the item without one.
 */
#include "platform/menu_model.hpp"

#include <gdk/gdk.h>

#include <string>

namespace mk {

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  std::string rest(text);
  while (true) {
    auto plus = rest.find('+');
    // A trailing "+" is the key itself ("Ctrl++").
    if (plus == std::string::npos || plus + 1 == rest.size()) break;
    std::string mod = rest.substr(0, plus);
    for (auto& c : mod) c = g_ascii_tolower(c);
    if (mod == "ctrl" || mod == "control" || mod == "cmdorctrl" || mod == "commandorcontrol")
      acc.modifiers |= GDK_CONTROL_MASK;
    else if (mod == "shift")
      acc.modifiers |= GDK_SHIFT_MASK;
    else if (mod == "alt" || mod == "option")
      acc.modifiers |= GDK_MOD1_MASK;
    else if (mod == "super" || mod == "meta" || mod == "cmd" || mod == "command")
      acc.modifiers |= GDK_SUPER_MASK;
    else
      return err("invalid accelerator modifier `" + mod + "` in \"" + std::string(text) + "\"");
    // Worked example: "Shift+Ctrl++" strips "shift" and then "ctrl", leaving "+". The next "+" is
    // at index 0 and is the last character, so the loop stops with "+" as the key.
    rest.erase(0, plus + 1);
  }
  if (rest.size() == 1) {
    // A single character is lower-cased before conversion, so "N" and "n" give the same key.
    // Longer text such as "F5" or "Return" is looked up as a GDK key name.
    acc.key = gdk_unicode_to_keyval(g_ascii_tolower(rest[0]));
  } else {
    acc.key = gdk_keyval_from_name(rest.c_str());
  }
  // An unknown name comes back from GDK as GDK_KEY_VoidSymbol and is refused with an error that
  // quotes both the key and the whole text.
  if (acc.key == 0 || acc.key == GDK_KEY_VoidSymbol || (acc.key & 0x01000000))
    return err("invalid accelerator key `" + rest + "` in \"" + std::string(text) + "\"");
  return acc;
}

Result<MenuItem> menu_item(std::string id, std::string text, std::string_view accelerator) {
  MenuItem item;
  item.id = std::move(id);
  item.text = std::move(text);
  if (!accelerator.empty()) {
    auto acc = parse_accelerator(accelerator);
    if (!acc) return failure_of(acc);
    item.accelerator = *acc;
  }
  return item;
}

MenuItem standard_item(StandardItem kind) {
  MenuItem item;
  item.standard = kind;
  return item;
}

const char* standard_item_text(StandardItem kind) {
  switch (kind) {
    case StandardItem::Separator:
      return "";
    case StandardItem::Quit:
      return "Quit";
    case StandardItem::Undo:
      return "Undo";
    case StandardItem::Redo:
      return "Redo";
    case StandardItem::Cut:
      return "Cut";
    case StandardItem::Copy:
      return "Copy";
    case StandardItem::Paste:
      return "Paste";
    case StandardItem::SelectAll:
      return "Select All";
    case StandardItem::ToggleFullScreen:
      return "Toggle Full Screen";
    case StandardItem::Minimize:
      return "Minimize";
    case StandardItem::CloseWindow:
      return "Close Window";
  }
  return "";
}

}  // namespace mk
