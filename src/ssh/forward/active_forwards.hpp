#pragma once
// The list of running forwards: for every registered session its local forwards, then its
// remote ones, as {"id", "port", "type"} records.
#include "lib/json.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// Never waits: a forward map that is in use at this instant (a start or stop of that session
// running) is left out of this answer.
OrderedJson get_active_forwards(const SshState& state);

}  // namespace mk
