#pragma once
// The application's own commands: greet, get_local_os_id, log_frontend_error,
// create_new_window, write_file_base64, export_skills, import_skills.
#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"

namespace mk {

void register_app_commands(Dispatcher& d, AppHandle& app);

}  // namespace mk
