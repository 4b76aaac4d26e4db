/*
 * Builds a GtkMenuBar from a MenuModel, with one top-level item per submenu. Each item widget
 * carries an Activation holding copies of the actions and the item, freed by the signal's destroy
 * notifier. on_activate routes standard items to actions.standard and ordinary ones to
 * actions.item by id. One set of key and modifier pairs, shared across the whole bar, decides
 * which item binds each accelerator.
 */
#include "platform/menu_bar.hpp"

#include <set>
#include <utility>

namespace mk {

namespace {

struct Activation {
  MenuActions actions;
  MenuItem item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  if (a->item.standard) {
    if (a->actions.standard) a->actions.standard(*a->item.standard);
  } else if (a->actions.item) {
    a->actions.item(a->item.id);
  }
}

GtkWidget* make_item(const MenuItem& item, GtkAccelGroup* group,
                     std::set<std::pair<unsigned, unsigned>>& bound, const MenuActions& actions) {
  // Separators get no label and no activate handler.
  if (item.standard == StandardItem::Separator) return gtk_separator_menu_item_new();
  const char* text = item.standard ? standard_item_text(*item.standard) : item.text.c_str();
  GtkWidget* w = gtk_menu_item_new_with_label(text);
  if (item.accelerator && !item.standard) {
    const auto key = std::make_pair(item.accelerator->key, item.accelerator->modifiers);
    const auto mods = static_cast<GdkModifierType>(item.accelerator->modifiers);
    // insert returns false for a pair already bound earlier in the bar. The later item then only
    // displays the shortcut on its accel label, so the first item keeps the key.
    if (bound.insert(key).second) {
      gtk_widget_add_accelerator(w, "activate", group, key.first, mods, GTK_ACCEL_VISIBLE);
    } else if (auto* label = gtk_bin_get_child(GTK_BIN(w)); GTK_IS_ACCEL_LABEL(label)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key.first, mods);
    }
  }
  g_signal_connect_data(
      w, "activate", G_CALLBACK(on_activate), new Activation{actions, item},
      [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
      static_cast<GConnectFlags>(0));
  return w;
}

}  // namespace

GtkWidget* make_menu_bar(const MenuModel& model, GtkAccelGroup* accel_group,
                         const MenuActions& actions) {
  GtkWidget* bar = gtk_menu_bar_new();
  std::set<std::pair<unsigned, unsigned>> bound;
  for (const Submenu& sub : model.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& item : sub.items)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(item, accel_group, bound, actions));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  gtk_widget_show_all(bar);
  return bar;
}

}  // namespace mk
