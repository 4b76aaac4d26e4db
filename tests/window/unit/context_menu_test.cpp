/*
 * Tests kept_context_items, which takes a menu as a list of actions and separators, plus whether
 * the spot is editable, and answers one keep flag per item. In these cases, navigation,
 * link-opening, download and custom actions are dropped everywhere. Copy and copy-link are kept.
 * Cut, paste, delete, select-all, emoji and unicode items are kept only where the spot is
 * editable.
 */
#include "platform/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mk {
namespace {

// The web view's default menus, as WebKit builds them, and what stays of each.
TEST(ContextMenu, NoNavigationAndEditingOnlyWhereSomethingIsEditable) {
  // A separator is marked by the second field being true, with NO_ACTION as its action.
  constexpr ContextItem sep{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};
  auto item = [](WebKitContextMenuAction a) { return ContextItem{a, false}; };
  const ContextItem back = item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK),
                    forward = item(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD),
                    stop = item(WEBKIT_CONTEXT_MENU_ACTION_STOP),
                    reload = item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD),
                    copy = item(WEBKIT_CONTEXT_MENU_ACTION_COPY),
                    cut = item(WEBKIT_CONTEXT_MENU_ACTION_CUT),
                    paste = item(WEBKIT_CONTEXT_MENU_ACTION_PASTE),
                    del = item(WEBKIT_CONTEXT_MENU_ACTION_DELETE),
                    select_all = item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL),
                    emoji = item(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI),
                    unicode = item(WEBKIT_CONTEXT_MENU_ACTION_UNICODE),
                    open_link = item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK),
                    new_window = item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW),
                    download = item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK),
                    copy_link = item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD),
                    custom = item(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM);
  struct Case {
    const char* where;
    std::vector<ContextItem> menu;
    bool editable;
    std::vector<bool> kept;
  } cases[] = {
      {"an empty spot", {back, forward, stop, reload}, false, {false, false, false, false}},
      {"a selection",
       {copy, sep, back, forward, reload},
       false,
       {true, false, false, false, false}},
      {"a text field",
       {cut, copy, paste, del, sep, select_all, sep, emoji, unicode},
       true,
       {true, true, true, true, true, true, true, true, true}},
      {"editing items where nothing is editable",
       {cut, paste, del, sep, emoji},
       false,
       {false, false, false, false, false}},
      {"a link",
       {open_link, new_window, download, copy_link, sep, back, reload},
       false,
       {false, false, false, true, false, false, false}},
      // Separators only between two kept items, one of a run.
      {"separators",
       {sep, copy, sep, reload, sep, paste, sep},
       true,
       {false, true, true, false, false, true, false}},
      {"an unknown action", {custom, copy}, false, {false, true}},
  };
  // In the separators case reload is dropped, leaving copy, sep, sep, paste. Only the first
  // separator of that run is kept, and the leading and trailing ones go. Each answer is compared
  // whole, so it must have exactly one flag per input item.
  for (const Case& c : cases) EXPECT_EQ(kept_context_items(c.menu, c.editable), c.kept) << c.where;
}

}  // namespace
}  // namespace mk
