#pragma once
// The start-up road: app_main -> run_app, which describes the application to the window host
// (opener and dialog services, menu listener, setup hook, back end with its states, invoke
// handler), builds the configuration on its 8 MiB thread and runs the main loop.
#include "lib/result.hpp"

namespace mk {

class Backend;
class WindowHost;

// The program's main routine; returns 0 if run_app ever returns.
int app_main();

// Builds and runs the application; does not return while it runs.
void run_app();

// The setup hook: logging, the back end's states (database, terminals), the menu.
Status setup_app(WindowHost& host, Backend& backend);

}  // namespace mk
