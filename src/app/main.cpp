// The thin executable: app_main assembles the program from the back end and the desktop
// platform layer.
#include "app/run_app.hpp"

int main() {
  return mk::app_main();
}
