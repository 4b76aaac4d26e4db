#pragma once
// The transfers that report "sftp_transfer_progress": one file each way, and whole folder trees
// each way. Files move in pipelined chunks of at most 64 KiB; nothing holds a whole file.
#include <string>

#include <asio.hpp>

#include "lib/answer.hpp"
#include "lib/events.hpp"
#include "ssh/session/ssh_state.hpp"
#include "ssh/sftp/sftp_client.hpp"

namespace mk {

// {"filename": name}, or the error text.
asio::awaitable<Answer> download_file_task(EventSink& app, const SshState& state,
                                           const std::string& id, const std::string& remote_path,
                                           const std::string& local_path);
asio::awaitable<Answer> upload_from_path_task(EventSink& app, const SshState& state,
                                              const std::string& id, const std::string& local_path,
                                              const std::string& remote_path);
asio::awaitable<Answer> upload_directory_task(EventSink& app, const SshState& state,
                                              const std::string& id, const std::string& local_dir,
                                              const std::string& remote_base);
asio::awaitable<Answer> download_directory_task(EventSink& app, const SshState& state,
                                                const std::string& id,
                                                const std::string& remote_dir,
                                                const std::string& local_dir);

// The copy of a remote tree into a local folder, on a running client (no events).
asio::awaitable<Status> copy_remote_tree(sftp::Client& client, const std::string& remote_dir,
                                         const std::string& local_dir);

// Writes `bytes` to a new or truncated remote file and waits for the server to accept its close.
asio::awaitable<Status> write_remote_file(sftp::Client& client, const std::string& path,
                                          std::string_view bytes);

}  // namespace mk
