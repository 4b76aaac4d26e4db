#pragma once
// Ends what one page started in the SSH layer, once that page has gone: its host-key questions
// are rejected and the sessions it connected itself (their shells, SFTP use and forwards) closed
// as disconnect_ssh closes one, each taking out only the settings it registered. A connect still
// under way when the page goes closes itself once it registers (connect_task), so nothing of the
// page keeps running. The app's on-demand sessions (a host id's, with every window's forwards)
// are no page's and go on.
#include "lib/page_scope.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// `page` has ended already. Takes the page's entries out of the maps at once and starts their
// closes side by side on the runtime; does not wait for them.
void close_page_sessions(const SshState& state, const PageRef& page);

}  // namespace mk
