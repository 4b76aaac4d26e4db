/*
 * Builds the menu model. Each custom item's construction can fail, and the first failure is
 * returned in place of the whole menu.
 */
#include "platform/app_menu.hpp"

namespace mk {

Result<MenuModel> build_app_menu() {
  using S = StandardItem;
  MenuModel menu;

  // Same id as the Window menu's item, so both run the same handler. Each menu_item call can fail
  // on its own, which is why it is checked separately.
  auto file_new = menu_item(kNewWindowItem, "New Window", "Ctrl+N");
  if (!file_new) return failure_of(file_new);
  menu.submenus.push_back(
      {"File", {*file_new, standard_item(S::Separator), standard_item(S::Quit)}});

  menu.submenus.push_back(
      {"Edit",
       {standard_item(S::Undo), standard_item(S::Redo), standard_item(S::Separator),
        standard_item(S::Cut), standard_item(S::Copy), standard_item(S::Paste),
        standard_item(S::SelectAll)}});

  menu.submenus.push_back({"View", {standard_item(S::ToggleFullScreen)}});

  // The second copy of kNewWindowItem is given its own accelerator text.
  auto window_new = menu_item(kNewWindowItem, "New Window", "CmdOrCtrl+N");
  if (!window_new) return failure_of(window_new);
  menu.submenus.push_back({"Window",
                           {*window_new, standard_item(S::Separator), standard_item(S::Minimize),
                            standard_item(S::Separator), standard_item(S::CloseWindow)}});
  return menu;
}

}  // namespace mk
