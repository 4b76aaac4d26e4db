/*
 * Declares the function that registers the SFTP commands with the dispatcher, and the coroutines
 * behind eight of those commands. Each coroutine takes the shared SSH state and a session id
 * naming the connection, and completes with an Answer. The other arguments are the remote paths
 * and, for writes, the file content.
 */
#pragma once
// The twelve SFTP commands: sftp_list_dir, sftp_canonicalize, sftp_read_file, sftp_write_file,
// sftp_upload, sftp_upload_from_path, sftp_upload_dir, sftp_download, sftp_download_dir,
// sftp_remove, sftp_rename and sftp_create_dir. Each runs in the SFTP frame (sftp_frame.hpp).
#include <string>

#include <asio.hpp>

#include "lib/answer.hpp"
#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// Registers the commands on d, given the application handle and the shared SSH state the commands
// read their sessions from.
void register_sftp_commands(Dispatcher& d, AppHandle& app, const SshState& state);

asio::awaitable<Answer> sftp_canonicalize(const SshState& state, const std::string& id,
                                          const std::string& path);
asio::awaitable<Answer> sftp_create_dir(const SshState& state, const std::string& id,
                                        const std::string& path);
// is_dir chooses between removing a directory and removing a file.
asio::awaitable<Answer> sftp_remove(const SshState& state, const std::string& id,
                                    const std::string& path, bool is_dir);
asio::awaitable<Answer> sftp_rename(const SshState& state, const std::string& id,
                                    const std::string& old_path, const std::string& new_path);
asio::awaitable<Answer> sftp_list_dir(const SshState& state, const std::string& id,
                                      const std::string& path);
asio::awaitable<Answer> sftp_read_file(const SshState& state, const std::string& id,
                                       const std::string& path);
asio::awaitable<Answer> sftp_write_file(const SshState& state, const std::string& id,
                                        const std::string& path, const std::string& content);
// Unlike sftp_write_file, the content arrives base64-encoded.
asio::awaitable<Answer> sftp_upload(const SshState& state, const std::string& id,
                                    const std::string& remote_path,
                                    const std::string& base64_content);

}  // namespace mk
