#pragma once
// Turns the menu description into one window's GtkMenuBar. Only ordinary items get a key binding
// (the first item with a given accelerator binds it; later ones only show it), so standard items
// never take keys such as Ctrl+C or Ctrl+A away from the page.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/menu_model.hpp"

namespace mk {

struct MenuActions {
  std::function<void(const std::string& id)> item;  // an ordinary item was activated
  std::function<void(StandardItem)> standard;       // a standard item was activated
};

// A new (floating) menu bar; its accelerators go into `accel_group`.
GtkWidget* make_menu_bar(const MenuModel& model, GtkAccelGroup* accel_group,
                         const MenuActions& actions);

}  // namespace mk
