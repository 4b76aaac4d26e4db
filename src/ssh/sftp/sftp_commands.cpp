/*
 * Implements the SFTP commands the dispatcher exposes. Most commands find the session by its id,
 * open a frame on it and run one request on the frame's client, turning a Status into a null
 * answer or its failure. register_sftp_commands walks kSftpCommands, reads "id" and each command's
 * keys as text, and hands them in an SftpCall to an adapter (one_text, two_texts, transfer or
 * remove_entry) that calls the command with the right arguments. Reading a file goes through the
 * pipelined FileReader, and a listing sends one STAT per link so links to folders show as folders.
 * Every command is ordered by its session id.
 */
#include "ssh/sftp/sftp_commands.hpp"

#include <array>
#include <set>
#include <vector>

#include "lib/base64.hpp"
#include "lib/json_utf8.hpp"
#include "lib/white_space.hpp"
#include "ssh/session/on_demand.hpp"
#include "ssh/sftp/file_entry.hpp"
#include "ssh/sftp/local_tree.hpp"
#include "ssh/sftp/owner_lookup.hpp"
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
  if (!session) co_return failure_of(session);
  Result<Frame> frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return failure_of(frame);
  // The frame stays held in this coroutine until body finishes, so the client reference body gets
  // stays valid all the while.
  co_return co_await body((*frame)->client());
}

// The largest file sftp_read_file answers as text.
constexpr uint64_t kMaxTextFile = 64ull << 20;

Answer null_or(Status st) {
  if (!st) return failure_of(st);
  return OrderedJson(nullptr);
}

// Reads the whole file at `path` in requests of the client's maximum read length; a file of
// more than kMaxTextFile bytes (a device that never ends included) is refused.
asio::awaitable<Result<std::string>> read_remote_file(sftp::Client& c, const std::string& path) {
  // kMaxTextFile >> 20 is 64, so the text reads "more than 64 MiB".
  const std::string too_large =
      "File too large to open as text (more than " + std::to_string(kMaxTextFile >> 20) + " MiB)";
  // A known large size is refused before opening; a failed STAT or one without a size is no error
  // here, since the loop below still counts the bytes.
  if (Result<sftp::Attrs> a = co_await c.stat(path); a && a->size && *a->size > kMaxTextFile)
    co_return err(too_large);
  Result<std::string> handle = co_await c.open(path, sftp::kOpenRead);
  if (!handle) co_return failure_of(handle);
  std::string all;
  Status st = Status{};
  {
    // Pieces of up to max_read bytes, at most four max_reads asked at once. The reader sits in its
    // own scope so it is destroyed before the handle's close is sent.
    sftp::FileReader reader(c, *handle, c.max_read(), 4 * c.max_read());
    for (;;) {
      Result<std::string_view> chunk = co_await reader.next();
      if (!chunk) {
        st = failure_of(chunk);
        break;
      }
      if (chunk->empty()) break;
      // Checked before appending, so `all` never grows past 64 MiB even when a file grows after
      // its STAT or never ends.
      if (all.size() + chunk->size() > kMaxTextFile) {
        st = err(too_large);
        break;
      }
      all += *chunk;
    }
  }
  // The handle is closed without waiting for its status on every path after a successful open,
  // failure included.
  co_await c.close_in_background(*handle);
  if (!st) co_return failure_of(st);
  co_return all;
}

// Marks the entries that are links to folders as folders, so the browser opens them: one STAT
// per link, several in flight at once. A link that leads nowhere stays a file.
asio::awaitable<void> mark_linked_folders(sftp::Client& c, const std::string& dir,
                                          std::vector<ListedEntry>& listed,
                                          const std::vector<uint32_t>& types) {
  // Links are checked in batches of 64 STATs sent together, then their replies collected in order.
  constexpr size_t kAtOnce = 64;
  std::vector<size_t> links;
  for (size_t i = 0; i < listed.size(); ++i) {
    // `types` runs parallel to `listed`, one file type per entry.
    if (types[i] == sftp::kTypeLink) links.push_back(i);
  }
  for (size_t from = 0; from < links.size(); from += kAtOnce) {
    size_t to = std::min(links.size(), from + kAtOnce);
    std::vector<uint32_t> ids;
    std::string packets;
    for (size_t k = from; k < to; ++k) {
      ids.push_back(c.new_id());
      sftp::PacketWriter w(sftp::kStat);
      w.u32(ids.back()).str(remote_child(dir, listed[links[k]].name, /*dot_is_here=*/true));
      packets += w.take();
    }
    // A send failure leaves the remaining links marked as files; the listing itself still
    // succeeds.
    if (!co_await c.send_many(ids, std::move(packets))) co_return;
    for (size_t k = from; k < to; ++k) {
      Result<sftp::Reply> r = co_await c.reply(ids[k - from]);
      // A failed STAT (a link leading nowhere) or a reply of any other type leaves the entry a
      // file.
      if (!r || r->type != sftp::kAttrs) continue;
      sftp::PacketReader rd(r->body);
      sftp::Attrs a = rd.attrs();
      if (rd.ok() && is_directory(a.permissions)) listed[links[k]].is_dir = true;
    }
  }
}

}  // namespace

asio::awaitable<Answer> sftp_canonicalize(const SshState& state, const std::string& id,
                                          const std::string& path) {
  // An empty path means ".", the server's starting folder; any other path is trimmed.
  std::string target = path.empty() ? "." : std::string(trim_white_space(path));
  co_return co_await in_frame(state, id, [&](sftp::Client& c) -> asio::awaitable<Answer> {
    Result<std::string> r = co_await c.realpath(target);
    if (!r) co_return failure_of(r);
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
  if (!session) co_return failure_of(session);
  // The session is not moved here, since owner_names needs it after the client is released.
  Result<Frame> frame = co_await open_sftp(*session);
  if (!frame) co_return failure_of(frame);
  sftp::Client& c = (*frame)->client();

  std::string trimmed(trim_white_space(path));
  std::string target = trimmed.empty() || trimmed == "." ? "." : trimmed;
  auto listing = co_await c.read_dir(target);
  // Only for the default targets: when "." fails, "~" is tried, and when "~" fails, "." is; an
  // explicit path gets no second try.
  if (!listing && (trimmed.empty() || trimmed == "." || trimmed == "~")) {
    target = target == "." ? "~" : ".";
    listing = co_await c.read_dir(target);
  }
  if (!listing) co_return failure_of(listing);

  std::vector<ListedEntry> listed;
  std::vector<uint32_t> types;
  std::set<uint32_t> uids, gids;
  listed.reserve(listing->size());
  types.reserve(listing->size());
  for (sftp::NameEntry& e : *listing) {
    if (e.attrs.uid) uids.insert(*e.attrs.uid);
    if (e.attrs.gid) gids.insert(*e.attrs.gid);
    // Only the type bits of the permissions are kept; missing permissions give 0, which is never a
    // link.
    types.push_back(e.attrs.permissions.value_or(0) & sftp::kTypeMask);
    listed.push_back(listed_entry(std::move(e.name), e.attrs));
  }
  // Runs while the client is still held, since it sends requests on it.
  co_await mark_linked_folders(c, target, listed, types);
  (*frame)->release_client();  // op_lock stays held through the owner look-up

  // Owner names are looked up once for the distinct uids and gids collected above.
  std::pair<NameMap, NameMap> names = co_await owner_names(*session, uids, gids);
  OrderedJson answer = OrderedJson::array();
  for (const FileEntry& e : build_file_entries(listed, names.first, names.second)) {
    answer.push_back(file_entry_json(e));
  }
  co_return answer;
}

asio::awaitable<Answer> sftp_read_file(const SshState& state, const std::string& id,
                                       const std::string& path) {
  co_return co_await in_frame(state, id, [&](sftp::Client& c) -> asio::awaitable<Answer> {
    Result<std::string> bytes = co_await read_remote_file(c, path);
    if (!bytes) co_return failure_of(bytes);
    // The text answer must be valid UTF-8; the error names what is wrong.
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
  if (!session) co_return failure_of(session);
  // The content is decoded before a frame is opened, so bad base64 fails without touching the
  // server.
  Result<std::string> bytes = base64_decode(base64_content);
  if (!bytes) co_return failure_of(bytes);
  Result<Frame> frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return failure_of(frame);
  Status st = co_await write_remote_file((*frame)->client(), remote_path, *bytes);
  co_return null_or(std::move(st));
}

namespace {

// What an SFTP command's body is given: the session id ("id"), then its text arguments in the
// order of its keys; a body may read further arguments from `args`.
struct SftpCall {
  AppHandle& app;
  const SshState& state;
  std::string id;
  std::vector<std::string> texts;
  const Args& args;
};

struct SftpCommand {
  const char* name;
  // A command with one key leaves the second null through aggregate initialization.
  std::array<const char*, 2> keys;  // a null key: none
  asio::awaitable<Answer> (*body)(const SftpCall&);
};

// Bodies by the arguments they pass on: one text, two texts, or two texts and the event sink.
template <auto F>
asio::awaitable<Answer> one_text(const SftpCall& c) {
  // The adapters just pass the collected texts on, in key order, so texts[1] exists only for
  // two-key commands.
  return F(c.state, c.id, c.texts[0]);
}
template <auto F>
asio::awaitable<Answer> two_texts(const SftpCall& c) {
  return F(c.state, c.id, c.texts[0], c.texts[1]);
}
template <auto F>
asio::awaitable<Answer> transfer(const SftpCall& c) {
  return F(c.app, c.state, c.id, c.texts[0], c.texts[1]);
}
asio::awaitable<Answer> remove_entry(const SftpCall& c) {
  // The isDir flag is read from the arguments directly, as a boolean and not a text.
  return sftp_remove(c.state, c.id, c.texts[0], c.args.boolean("isDir"));
}

const SftpCommand kSftpCommands[] = {
    {"sftp_list_dir", {"path"}, one_text<sftp_list_dir>},
    {"sftp_canonicalize", {"path"}, one_text<sftp_canonicalize>},
    {"sftp_read_file", {"path"}, one_text<sftp_read_file>},
    {"sftp_write_file", {"path", "content"}, two_texts<sftp_write_file>},
    {"sftp_upload", {"remotePath", "base64Content"}, two_texts<sftp_upload>},
    {"sftp_upload_from_path", {"localPath", "remotePath"}, transfer<upload_from_path_task>},
    {"sftp_upload_dir", {"localDirPath", "remoteBasePath"}, transfer<upload_directory_task>},
    {"sftp_download", {"remotePath", "localPath"}, transfer<download_file_task>},
    {"sftp_download_dir", {"remotePath", "localDirPath"}, transfer<download_directory_task>},
    {"sftp_remove", {"path"}, remove_entry},
    {"sftp_rename", {"oldPath", "newPath"}, two_texts<sftp_rename>},
    {"sftp_create_dir", {"path"}, one_text<sftp_create_dir>},
};

}  // namespace

// Each command reads "id", then its keys in order, and runs ordered by its session id.
void register_sftp_commands(Dispatcher& d, AppHandle& app, const SshState& state) {
  for (const SftpCommand& command : kSftpCommands) {
    d.add_async(
        command.name,
        [&app, state, command](const Args& a) -> asio::awaitable<Answer> {
          SftpCall call{app, state, a.text("id"), {}, a};
          for (const char* key : command.keys) {
            // Null keys are skipped, so texts holds one entry per named key.
            if (key) call.texts.push_back(a.text(key));
          }
          co_return co_await command.body(call);
        },
        OrderBy::Id);
  }
}

}  // namespace mk
