/*
 * Decides which items of the web view's context menu stay and removes the rest. trim_context_menu
 * reads each item's stock action and separator flag into a plain ContextItem list, passes it with
 * the hit test's editable flag to kept_context_items, and removes every item whose flag comes back
 * false. kept_context_items touches no WebKit object, so the keep rules can be exercised without a
 * live menu.
 */
#include "platform/context_menu.hpp"

namespace mk {

namespace {

bool kept_action(WebKitContextMenuAction action, bool editable) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:  // offered only with developer extras on
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return editable;
    default:  // navigation, opening, downloading, media, fonts, and anything newer
      return false;
  }
}

}  // namespace

std::vector<bool> kept_context_items(const std::vector<ContextItem>& items, bool editable) {
  std::vector<bool> keep(items.size(), false);
  // A separator stays only between two kept items, and only one of a run.
  bool kept_before = false;
  // items.size() serves as "no separator waiting". For [Copy, sep, sep, Reload, sep, Copy]:
  // separator 1 becomes pending because a Copy came before it; 2 and 4 are ignored because one is
  // already pending; Reload is dropped without clearing it; the Copy at 5 keeps separator 1. A
  // leading separator is never pending, and a trailing one is never confirmed.
  size_t pending = items.size();  // the separator waiting for a kept item after it
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].separator) {
      if (kept_before && pending == items.size()) pending = i;
      continue;
    }
    if (!kept_action(items[i].action, editable)) continue;
    keep[i] = true;
    if (pending != items.size()) keep[pending] = true;
    pending = items.size();
    kept_before = true;
  }
  return keep;
}

bool trim_context_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  const bool editable = hit && webkit_hit_test_result_context_is_editable(hit);
  std::vector<WebKitContextMenuItem*> all;
  std::vector<ContextItem> items;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    all.push_back(item);
    items.push_back({webkit_context_menu_item_get_stock_action(item),
                     webkit_context_menu_item_is_separator(item) != FALSE});
  }
  const std::vector<bool> keep = kept_context_items(items, editable);
  bool any = false;
  for (size_t i = 0; i < all.size(); ++i) {
    if (keep[i])
      any = true;
    else
      webkit_context_menu_remove(menu, all[i]);
  }
  return !any;
}

}  // namespace mk
