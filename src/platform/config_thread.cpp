/*
 * Runs build_context on a separate pthread whose stack is set to kConfigThreadStack, joins it, and
 * moves the result out of the optional that the thread filled in. Any exception inside the thread
 * ends the process, so the join only returns after a successful build.
 */
#include "platform/config_thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "lib/os_error.hpp"
#include "lib/panic.hpp"

namespace mk {

namespace {

void* context_thread_body(void* out) {
  try {
    static_cast<std::optional<AppConfig>*>(out)->emplace(build_context());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated configuration failed during its creation: %s\n", e.what());
    std::fflush(stderr);
    // _exit skips atexit handlers and static destructors, so stderr is flushed by hand first.
    _exit(101);
  } catch (...) {
    std::fprintf(stderr, "the generated configuration failed during its creation\n");
    std::fflush(stderr);
    _exit(101);
  }
  return nullptr;
}

}  // namespace

AppConfig build_context_on_config_thread() {
  std::optional<AppConfig> config;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_body, &config);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal_startup("unable to create thread with 8MiB stack: " + os_error_text(rc));
  pthread_setname_np(thread, "mk-config");
  pthread_join(thread, nullptr);
  return std::move(*config);
}

}  // namespace mk
