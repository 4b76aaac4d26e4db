// The thin executable: everything lives in the back-end library and the desktop shell layer.
#include "platform/run_app.hpp"

int main() {
  return mk::app_main();
}
