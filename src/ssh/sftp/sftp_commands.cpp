#include "ssh/sftp/sftp_commands.hpp"

#include <set>

#include "lib/base64.hpp"
#include "lib/json_utf8.hpp"
#include "lib/white_space.hpp"
#include "ssh/session/on_demand.hpp"
#include "ssh/sftp/file_entry.hpp"
#include "ssh/sftp/pipelined_io.hpp"
#include "ssh/sftp/sftp_frame.hpp"
#include "ssh/sftp/transfer_tasks.hpp"

namespace mk {

namespace {

using Frame = std::unique_ptr<SftpFrame>;

// Runs `body(client)` in the frame and answers its result.
template <class Body>
asio::awaitable<Answer> in_frame(const SshState& state, const std::string& id, Body body) {
  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return std::move(session).take_error();
  Result<Frame> frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return std::move(frame).take_error();
  co_return co_await body((*frame)->client());
}

Answer null_or(Status st) {
  if (!st) return std::move(st).take_error();
  return OrderedJson(nullptr);
}

// Reads the whole file at `path` in requests of the client's maximum read length.
asio::awaitable<Result<std::string>> read_remote_file(sftp::Client& c, const std::string& path) {
  Result<std::string> handle = co_await c.open(path, sftp::kOpenRead);
  if (!handle) co_return std::move(handle).take_error();
  std::string all;
  Status st = Status{};
  {
    sftp::FileReader reader(c, *handle, c.max_read(), 4);
    for (;;) {
      Result<std::string_view> chunk = co_await reader.next();
      if (!chunk) {
        st = std::move(chunk).take_error();
        break;
      }
      if (chunk->empty()) break;
      all += *chunk;
    }
  }
  co_await c.close_in_background(*handle);
  if (!st) co_return std::move(st).take_error();
  co_return all;
}

// Owner names for the ids of one listing: one getent per kind at most; a failed command counts
// as empty output, and output cut at the cap loses its last line.
asio::awaitable<NameMap> owner_names(const SshSessionRef& session, std::string_view database,
                                     const std::set<uint32_t>& ids) {
  if (ids.empty()) co_return NameMap{};
  Result<ExecOutput> out = co_await exec_remote_output(session, owner_command(database, ids));
  if (!out) co_return NameMap{};
  co_return owner_name_map(out->cut ? drop_cut_line(out->text) : std::string_view(out->text));
}

}  // namespace

asio::awaitable<Answer> sftp_canonicalize(const SshState& state, const std::string& id,
                                          const std::string& path) {
  std::string target = path.empty() ? "." : std::string(trim_white_space(path));
  co_return co_await in_frame(state, id, [&](sftp::Client& c) -> asio::awaitable<Answer> {
    Result<std::string> r = co_await c.realpath(target);
    if (!r) co_return std::move(r).take_error();
    co_return OrderedJson(utf8_lossy(*r));
  });
}

asio::awaitable<Answer> sftp_create_dir(const SshState& state, const std::string& id,
                                        const std::string& path) {
  co_return co_await in_frame(state, id, [&](sftp::Client& c) -> asio::awaitable<Answer> {
    Status st = co_await c.mkdir(path);
    co_return null_or(std::move(st));
  });
}

asio::awaitable<Answer> sftp_remove(const SshState& state, const std::string& id,
                                    const std::string& path, bool is_dir) {
  co_return co_await in_frame(state, id, [&](sftp::Client& c) -> asio::awaitable<Answer> {
    Status st = Status{};
    if (is_dir) {
      st = co_await c.rmdir(path);
    } else {
      st = co_await c.remove(path);
    }
    co_return null_or(std::move(st));
  });
}

asio::awaitable<Answer> sftp_rename(const SshState& state, const std::string& id,
                                    const std::string& old_path, const std::string& new_path) {
  co_return co_await in_frame(state, id, [&](sftp::Client& c) -> asio::awaitable<Answer> {
    Status st = co_await c.rename(old_path, new_path);
    co_return null_or(std::move(st));
  });
}

asio::awaitable<Answer> sftp_list_dir(const SshState& state, const std::string& id,
                                      const std::string& path) {
  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return std::move(session).take_error();
  Result<Frame> frame = co_await open_sftp(*session);
  if (!frame) co_return std::move(frame).take_error();
  sftp::Client& c = (*frame)->client();

  std::string trimmed(trim_white_space(path));
  std::string target = trimmed.empty() || trimmed == "." ? "." : trimmed;
  auto listing = co_await c.read_dir(target);
  if (!listing && (trimmed.empty() || trimmed == "." || trimmed == "~")) {
    listing = co_await c.read_dir(target == "." ? "~" : ".");
  }
  if (!listing) co_return std::move(listing).take_error();

  std::vector<ListedEntry> listed;
  std::set<uint32_t> uids, gids;
  for (sftp::NameEntry& e : *listing) {
    if (e.attrs.uid) uids.insert(*e.attrs.uid);
    if (e.attrs.gid) gids.insert(*e.attrs.gid);
    listed.push_back(listed_entry(std::move(e.name), e.attrs));
  }
  (*frame)->release_client();  // op_lock stays held through the owner look-up

  NameMap users = co_await owner_names(*session, "passwd", uids);
  NameMap groups = co_await owner_names(*session, "group", gids);
  OrderedJson answer = OrderedJson::array();
  for (const FileEntry& e : build_file_entries(listed, users, groups)) {
    answer.push_back(file_entry_json(e));
  }
  co_return answer;
}

asio::awaitable<Answer> sftp_read_file(const SshState& state, const std::string& id,
                                       const std::string& path) {
  co_return co_await in_frame(state, id, [&](sftp::Client& c) -> asio::awaitable<Answer> {
    Result<std::string> bytes = co_await read_remote_file(c, path);
    if (!bytes) co_return std::move(bytes).take_error();
    if (auto bad = utf8_error(*bytes)) co_return err("File is not valid UTF-8: " + *bad);
    co_return OrderedJson(std::move(*bytes));
  });
}

asio::awaitable<Answer> sftp_write_file(const SshState& state, const std::string& id,
                                        const std::string& path, const std::string& content) {
  co_return co_await in_frame(state, id, [&](sftp::Client& c) -> asio::awaitable<Answer> {
    Status st = co_await write_remote_file(c, path, content);
    co_return null_or(std::move(st));
  });
}

asio::awaitable<Answer> sftp_upload(const SshState& state, const std::string& id,
                                    const std::string& remote_path,
                                    const std::string& base64_content) {
  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return std::move(session).take_error();
  Result<std::string> bytes = base64_decode(base64_content);
  if (!bytes) co_return std::move(bytes).take_error();
  Result<Frame> frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return std::move(frame).take_error();
  Status st = co_await write_remote_file((*frame)->client(), remote_path, *bytes);
  co_return null_or(std::move(st));
}

void register_sftp_commands(Dispatcher& d, AppHandle& app, const SshState& state) {
  d.add_async(
      "sftp_list_dir",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string path = a.text("path");
        co_return co_await sftp_list_dir(state, id, path);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_canonicalize",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string path = a.text("path");
        co_return co_await sftp_canonicalize(state, id, path);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_read_file",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string path = a.text("path");
        co_return co_await sftp_read_file(state, id, path);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_write_file",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string path = a.text("path");
        std::string content = a.text("content");
        co_return co_await sftp_write_file(state, id, path, content);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_upload",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string remote = a.text("remotePath");
        std::string content = a.text("base64Content");
        co_return co_await sftp_upload(state, id, remote, content);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_upload_from_path",
      [&app, state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string local = a.text("localPath");
        std::string remote = a.text("remotePath");
        co_return co_await upload_from_path_task(app, state, id, local, remote);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_upload_dir",
      [&app, state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string local = a.text("localDirPath");
        std::string base = a.text("remoteBasePath");
        co_return co_await upload_directory_task(app, state, id, local, base);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_download",
      [&app, state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string remote = a.text("remotePath");
        std::string local = a.text("localPath");
        co_return co_await download_file_task(app, state, id, remote, local);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_download_dir",
      [&app, state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string remote = a.text("remotePath");
        std::string local = a.text("localDirPath");
        co_return co_await download_directory_task(app, state, id, remote, local);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_remove",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string path = a.text("path");
        bool is_dir = a.boolean("isDir");
        co_return co_await sftp_remove(state, id, path, is_dir);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_rename",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string from = a.text("oldPath");
        std::string to = a.text("newPath");
        co_return co_await sftp_rename(state, id, from, to);
      },
      OrderBy::Id);
  d.add_async(
      "sftp_create_dir",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string path = a.text("path");
        co_return co_await sftp_create_dir(state, id, path);
      },
      OrderBy::Id);
}

}  // namespace mk
