/*
 * Builds the process's back end. The constructor creates the SSH and AI states and registers their
 * commands; setup later adds the database and terminal states with their commands; end_page tears
 * down what one page started. The database and terminal states stay empty until setup runs, which
 * is why end_page checks pty before using it.
 */
#include "backend/backend.hpp"

#include "ai/ai_commands.hpp"
#include "db/db_commands.hpp"
#include "lib/app_commands.hpp"
#include "lib/runtime.hpp"
#include "pty/pty_commands.hpp"
#include "ssh/forward/forward_commands.hpp"
#include "ssh/monitor/monitor_commands.hpp"
#include "ssh/session/page_sessions.hpp"
#include "ssh/session/session_end.hpp"
#include "ssh/session/ssh_commands.hpp"
#include "ssh/sftp/sftp_commands.hpp"

namespace mk {

// The managed states, each created and registered once for the whole process.
struct Backend::States {
  SshState ssh = new_ssh_state();
  AiState ai;
  std::unique_ptr<DbState> db;
  std::optional<PtyState> pty;
};

Backend::Backend(AppHandle& app)
    : app_(app), dispatcher_(Runtime::get()), states_(std::make_unique<States>()) {
  register_app_commands(dispatcher_, app_);
  register_ssh_commands(dispatcher_, app_, states_->ssh);
  register_sftp_commands(dispatcher_, app_, states_->ssh);
  register_monitor_commands(dispatcher_, app_, states_->ssh);
  register_forward_commands(dispatcher_, app_, states_->ssh);
  register_ai_commands(dispatcher_, app_, states_->ai);
}

Backend::~Backend() = default;

void Backend::setup(const std::optional<std::filesystem::path>& app_data_dir) {
  states_->db = init_db(app_data_dir);
  // A deleted host's forwards stop and its session ends, whichever window deleted it.
  register_db_commands(dispatcher_, *states_->db, app_,
                       [ssh = states_->ssh](const std::string& id) { end_host_session(ssh, id); });
  states_->pty = new_pty_state();
  register_pty_commands(dispatcher_, app_, *states_->pty);
}

void Backend::end_page(const PageRef& page) {
  // A null page has nothing to end.
  if (!page) return;
  page->end();
  close_page_sessions(states_->ssh, page);
  if (states_->pty) close_page_terminals(*states_->pty, page);
}

}  // namespace mk
