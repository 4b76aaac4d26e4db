#pragma once
// The web view's own context menu, cut down to what fits an app page: no navigation (Back,
// Forward, Stop, Reload: a reload would replace the page and everything it shows), nothing that
// opens or downloads, and editing items only where the pointer is over something editable. Copy
// stays where the web view offers it (a selection, a link's address). The page's own menus are
// drawn by the page and never reach the web view.
#include <webkit2/webkit2.h>

#include <vector>

namespace mk {

struct ContextItem {
  WebKitContextMenuAction action;
  bool separator;
};

// Which of `items` (in menu order) stay, for a menu over an editable spot or not: the kept
// actions, and the separators that still stand between two kept items.
std::vector<bool> kept_context_items(const std::vector<ContextItem>& items, bool editable);

// The "context-menu" handler's work: removes from `menu` what is not kept; true when nothing is
// left, so no menu is shown.
bool trim_context_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit);

}  // namespace mk
