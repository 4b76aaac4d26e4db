// The thin executable: everything lives in the back-end library and the desktop platform layer.
#include "platform/run_app.hpp"

int main() {
  return mk::app_main();
}
