#pragma once
// What a window does with a navigation: only the app's own pages load in the web view; web
// links the user follows go to the system browser; everything else is refused.
#include <string_view>

namespace mk {

enum class Navigation {
  Allow,           // the app's own origin, or an empty subframe document
  OpenExternally,  // http/https followed by the user: handed to the system's default browser
  Refuse,
};

// `user_gesture`: the navigation comes from a click or key press, not from a script or redirect.
Navigation decide_navigation(std::string_view uri, bool user_gesture);

// What the opener hands to the system (links aimed at a new window, terminal links): http and
// https URLs with a host, nothing else.
bool opener_allows(std::string_view uri);

}  // namespace mk
