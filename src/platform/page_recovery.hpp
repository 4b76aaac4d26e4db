#pragma once
// What a window does when the web process of its page has ended (a crash, the out-of-memory
// killer): it loads its page again, unless the page it loaded again after the last such end has
// ended too, soon after; then it shows a message with a way to try again, so that a page that
// keeps failing is never reloaded in a loop.
#include <chrono>
#include <optional>

namespace mk {

enum class PageRecovery {
  Reload,       // load the page again, as a fresh page
  ShowMessage,  // it failed again soon after a reload: tell the user and wait for Try Again
};

// An end this soon after the window loaded its page again counts as the page failing again.
inline constexpr std::chrono::seconds kPageFailsAgainWithin{30};

// `reloaded_at`: when the window last loaded its page again after an end (by itself or by the
// user's Try Again); absent when it never has.
PageRecovery recover_page(std::optional<std::chrono::steady_clock::time_point> reloaded_at,
                          std::chrono::steady_clock::time_point now);

}  // namespace mk
