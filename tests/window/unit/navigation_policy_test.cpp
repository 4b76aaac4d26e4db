/*
 * Tests decide_navigation, which chooses between loading a URI in the web view, opening it
 * externally or refusing it. It also tests opener_allows, which decides which URIs the external
 * opener may take. Only the app's own scheme with its exact host, plus about:blank and
 * about:srcdoc, load in place. http and https links with a host open externally only when the user
 * followed them. Everything else is refused.
 */
#include "platform/navigation_policy.hpp"

#include <gtest/gtest.h>

#include "platform/app_origin.hpp"

namespace mk {
namespace {

TEST(NavigationPolicy, OnlyTheAppsOwnPagesLoad) {
  struct Case {
    const char* uri;
    bool gesture;
    Navigation expected;
  } cases[] = {
      {"mirelkovan://app/index.html", false, Navigation::Allow},
      {"mirelkovan://app/", false, Navigation::Allow},
      {"MIRELKOVAN://APP/index.html", false, Navigation::Allow},
      {"about:blank", false, Navigation::Allow},
      {"about:srcdoc", false, Navigation::Allow},
      // Another host, port or user on our scheme is not our origin.
      {"mirelkovan://evil/index.html", true, Navigation::Refuse},
      {"mirelkovan://app:8080/index.html", true, Navigation::Refuse},
      {"mirelkovan://user@app/index.html", true, Navigation::Refuse},
      // Web links the user follows go to the browser; scripted ones are refused.
      {"https://example.org/docs", true, Navigation::OpenExternally},
      {"http://example.org/", true, Navigation::OpenExternally},
      {"HTTPS://example.org/", true, Navigation::OpenExternally},
      {"https://example.org/", false, Navigation::Refuse},
      {"https:no-host", true, Navigation::Refuse},
      // Everything else, including a dropped file, is refused.
      {"file:///etc/passwd", true, Navigation::Refuse},
      {"data:text/html,<script>alert(1)</script>", true, Navigation::Refuse},
      {"javascript:alert(1)", true, Navigation::Refuse},
      {"blob:mirelkovan://app/1234", true, Navigation::Refuse},
      {"mailto:someone@example.org", true, Navigation::Refuse},
      {"about:config", true, Navigation::Refuse},
      {"", true, Navigation::Refuse},
      {"not a uri", true, Navigation::Refuse},
  };
  // The upper-case cases show that scheme and host match without regard to case.
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(c.uri, c.gesture), c.expected) << c.uri << " gesture=" << c.gesture;
}

TEST(NavigationPolicy, OpenerAllowsWebLinksOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/a?b=c", true},
      {"http://example.org", true},
      {"mailto:someone@example.org", false},
      {"tel:+4912345", false},
      {"HTTPS://example.org", true},
      {"https:///no-host", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mirelkovan://app/index.html", false},
      {"ftp://example.org/", false},
      {"sms:123", false},
      {"-e https://example.org", false},
      {"", false},
  };
  // Only http and https with a host pass. mailto, tel and sms are refused here as well, and so is
  // text with a leading option such as -e.
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(opener_allows(uri), allowed) << uri;
}

}  // namespace
}  // namespace mk
