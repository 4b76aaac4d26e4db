#pragma once
// The application menu: File, Edit, View and Window, with "New Window" (id `new_window`) in File
// and in Window.
#include "lib/result.hpp"
#include "platform/menu_model.hpp"

namespace mk {

inline constexpr const char* kNewWindowItem = "new_window";

Result<MenuModel> build_app_menu();

}  // namespace mk
