/*
 * Tests accelerator parsing, the built application menu and the built app configuration.
 * Accelerator texts map to a GDK key and a modifier mask, with CmdOrCtrl read as Control. The menu
 * must have File, Edit, View and Window in that order, with New Window the only item carrying an
 * accelerator. The configuration must hold the main window's settings and embedded assets, allow
 * the listed plugin calls for any window label, and refuse the shell call.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "platform/app_config.hpp"
#include "platform/app_menu.hpp"
#include "platform/menu_model.hpp"

namespace mk {
namespace {

TEST(Menu, AcceleratorTexts) {
  struct Case {
    const char* text;
    unsigned key;
    unsigned mods;
  } ok[] = {
      {"Ctrl+N", GDK_KEY_n, GDK_CONTROL_MASK},
      {"CmdOrCtrl+N", GDK_KEY_n, GDK_CONTROL_MASK},
      {"Shift+Alt+F4", GDK_KEY_F4, GDK_SHIFT_MASK | GDK_MOD1_MASK},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"F11", GDK_KEY_F11, 0},
  };
  // Ctrl++ shows that a plus right after the separating plus is read as the plus key itself.
  for (const auto& c : ok) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->key, c.key) << c.text;
    EXPECT_EQ(a->modifiers, c.mods) << c.text;
  }
  // Empty text, an unknown modifier, a missing key and an unknown key name must all fail.
  for (const char* bad : {"", "Hyper+N", "Ctrl+", "Ctrl+NoSuchKey"})
    EXPECT_FALSE(parse_accelerator(bad)) << bad;
}

TEST(Menu, OnlyNewWindowCarriesAnAccelerator) {
  auto menu = build_app_menu();
  ASSERT_TRUE(menu);
  std::vector<std::string> titles;
  for (const auto& s : menu->submenus) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window"}));
  const auto& file = menu->submenus[0].items;
  const auto& window = menu->submenus[3].items;
  ASSERT_EQ(file.size(), 3u);
  ASSERT_EQ(window.size(), 5u);
  // New Window is the first item of both File and Window, and both copies must carry Ctrl+N.
  for (const MenuItem* item : {&file[0], &window[0]}) {
    EXPECT_EQ(item->id, kNewWindowItem);
    EXPECT_EQ(item->text, "New Window");
    ASSERT_TRUE(item->accelerator);
    EXPECT_EQ(item->accelerator->key, static_cast<unsigned>(GDK_KEY_n));
    EXPECT_EQ(item->accelerator->modifiers, static_cast<unsigned>(GDK_CONTROL_MASK));
  }
  EXPECT_EQ(file[2].standard, StandardItem::Quit);
  EXPECT_EQ(menu->submenus[1].items.size(), 7u);
  EXPECT_EQ(menu->submenus[2].items.at(0).standard, StandardItem::ToggleFullScreen);
  EXPECT_EQ(window[4].standard, StandardItem::CloseWindow);
  // Items with a standard role must carry no accelerator.
  for (const auto& s : menu->submenus)
    for (const auto& item : s.items)
      if (item.standard) {
        EXPECT_FALSE(item.accelerator) << s.title;
      }
}

TEST(AppConfig, MainWindowAndCapabilities) {
  AppConfig c = build_context();
  EXPECT_EQ(c.product_name, "Mirelkovan");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "dev.mirelkovan.app");
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.title, "Mirelkovan");
  EXPECT_EQ(c.main_window.page, "index.html");
  EXPECT_EQ(c.main_window.width, 1200);
  EXPECT_EQ(c.main_window.height, 800);
  EXPECT_EQ(c.main_window.background.r, 0x1e);
  EXPECT_EQ(c.main_window.background.g, 0x1e);
  EXPECT_EQ(c.main_window.background.b, 0x2e);
  EXPECT_EQ(c.main_window.background.a, 0xff);
  EXPECT_FALSE(c.assets.empty());
  // Every window may use the built-ins the page needs; nothing else.
  for (const char* label : {"main", "window-1700000000000-1"}) {
    for (const char* call : {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
                             "plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|confirm",
                             "plugin:opener|open_url"})
      EXPECT_TRUE(c.allows(label, call)) << label << " " << call;
    EXPECT_FALSE(c.allows(label, "plugin:shell|execute"));
  }
}

}  // namespace
}  // namespace mk
