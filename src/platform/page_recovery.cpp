/*
 * Reloads unless the last reload happened under 30 s ago; a reload 10 s ago gives ShowMessage.
 */
#include "platform/page_recovery.hpp"

namespace mk {

PageRecovery recover_page(std::optional<std::chrono::steady_clock::time_point> reloaded_at,
                          std::chrono::steady_clock::time_point now) {
  if (reloaded_at && now - *reloaded_at < kPageFailsAgainWithin) return PageRecovery::ShowMessage;
  return PageRecovery::Reload;
}

}  // namespace mk
