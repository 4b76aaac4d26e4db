#pragma once
// The local terminal's commands, thin lookups over its PtySession: create_pty (the shell starts
// on the blocking pool) and close_pty, asynchronous on the id's lane, and write_pty and
// resize_pty, synchronous on the main thread. None of them waits long: input is queued, and a
// shell that does not end at once is reaped in the background.
#include <cstdint>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "lib/answer.hpp"
#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "pty/pty_config.hpp"
#include "pty/pty_state.hpp"

namespace mk {

// Opens a terminal under the config's id for the page `owner` and answers null; an id that is
// open already answers null and changes nothing. If `owner` has gone by the time the terminal is
// in the map, it is closed again.
asio::awaitable<Answer> create_pty(EventSink& app, PtyState state, PtyConfig config, PageRef owner);
Answer write_pty(const PtyState& state, const std::string& id, std::string_view data);
Answer resize_pty(const PtyState& state, const std::string& id, uint16_t cols, uint16_t rows);
// Takes the terminal out of the map, then closes it (at most about a second of waiting) without
// holding the map's lock, so the other terminals' commands go on meanwhile.
asio::awaitable<Answer> close_pty(const PtyState& state, const std::string& id);
// Takes every terminal of `page` (which has ended) out of the map and starts their closes on the
// runtime; does not wait for them.
void close_page_terminals(const PtyState& state, const PageRef& page);

void register_pty_commands(Dispatcher& d, EventSink& app, const PtyState& state);

}  // namespace mk
