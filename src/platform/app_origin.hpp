#pragma once
// The app's own origin: pages are served from the custom scheme, e.g. mirelkovan://app/index.html.
#include <string_view>

namespace mk {

inline constexpr std::string_view kAppScheme = "mirelkovan";
inline constexpr std::string_view kAppOrigin = "mirelkovan://app";
inline constexpr std::string_view kAppIndexUri = "mirelkovan://app/index.html";

// True for a URI of the app's own origin (scheme and host match exactly).
bool is_app_uri(std::string_view uri);

}  // namespace mk
