#pragma once
// The frame every SFTP command runs in: the live session for an id ("Not connected" when there
// is none), its op_lock, a fresh session channel (the handle lock held only while it opens) with
// the "sftp" subsystem, and an SFTP client over it. Letting go of the frame releases the client
// (end of file on the channel), then op_lock, then the session.
//
// Closing the session (disconnect, or a new connection under the id) ends a running command at
// once with "Not connected" instead of waiting for it. A server that refuses the subsystem (one
// configured without SFTP) fails the command with kSftpRefused; the page words it for the user.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "lib/async_mutex.hpp"
#include "lib/result.hpp"
#include "ssh/session/channel_writer.hpp"
#include "ssh/session/ssh_state.hpp"
#include "ssh/sftp/sftp_client.hpp"

namespace mk {

inline constexpr const char* kSftpRefused = "The server refused the SFTP subsystem";

class SftpFrame {
 public:
  SftpFrame(SshSessionRef session, AsyncMutex::Guard op)
      : session_(std::move(session)), op_(std::move(op)) {}
  ~SftpFrame() { release_client(); }
  SftpFrame(const SftpFrame&) = delete;
  SftpFrame& operator=(const SftpFrame&) = delete;

  sftp::Client& client() { return *client_; }
  const SshSessionRef& session() const { return session_; }
  // Lets go of the client early (op_lock stays held), as the listing does before its owner
  // look-up.
  void release_client();

 private:
  friend asio::awaitable<Result<std::unique_ptr<SftpFrame>>> open_sftp(SshSessionRef session);
  SshSessionRef session_;
  AsyncMutex::Guard op_;
  uint64_t hook_ = 0;
  std::unique_ptr<sftp::Client> client_;
};

// The live session under `id`, or "Not connected".
Result<SshSessionRef> find_sftp_session(const SshState& state, const std::string& id);

// Takes op_lock (before its first suspension, so callers keep their arrival order), opens the
// channel and starts the client.
asio::awaitable<Result<std::unique_ptr<SftpFrame>>> open_sftp(SshSessionRef session);

// Closes the channel (EOF and close to the server) without waiting.
void close_channel_soon(std::shared_ptr<ChannelWriter> tx);

// "Failed to open channel (AdministrativelyProhibited)" and the like for libssh's text of a
// refused channel; other texts unchanged.
std::string channel_open_error(const std::string& libssh_text);

}  // namespace mk
