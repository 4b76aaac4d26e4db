#pragma once
// The output of one local terminal, as its thread hands it on: the shared terminal-session shape
// (lib/terminal_output) with the pseudo terminal's rules plugged in. An invalid byte b becomes
// U+00bb and bytes of a character still incomplete at the end are dropped; text that arrives
// within kResizeEchoWindow of a successful resize loses the prompt-redraw artefact at its start;
// the session is current while the generations map holds its generation under its id (checked
// and sent under one hold of that lock); the terminal stays registered when its output ends
// (only close_pty removes it). Events: "pty_data_" + id and "pty_close_" + id (payload null).
#include <cstdint>
#include <memory>
#include <string>

#include "lib/events.hpp"
#include "lib/terminal_output.hpp"
#include "pty/pty_state.hpp"

namespace mk {

// The generation stored under `id` is `generation` (a poisoned lock or no entry: no).
bool is_current_pty_session(PtyGenerations& generations, const std::string& id,
                            uint64_t generation);

TerminalOutput pty_output(EventSink& app, const std::string& id,
                          std::shared_ptr<PtyGenerations> generations,
                          std::shared_ptr<PtyResizeTimes> resize_times, uint64_t generation);

}  // namespace mk
