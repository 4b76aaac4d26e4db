#include "ssh/sftp/transfer_tasks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "lib/os_error.hpp"
#include "ssh/sftp/file_entry.hpp"
#include "ssh/sftp/local_tree.hpp"
#include "ssh/sftp/pipelined_io.hpp"
#include "ssh/sftp/sftp_frame.hpp"
#include "ssh/sftp/transfer_progress.hpp"

namespace mk {

namespace {

constexpr uint32_t kChunk = 64 * 1024;
constexpr size_t kReadAhead = 16;
constexpr size_t kWriteBehind = 16;

using sftp::Client;

// Copies an open remote file into `fd` chunk by chunk; `on_chunk` gets the running total after
// each chunk has been written locally.
asio::awaitable<Status> copy_to_local(Client& c, const std::string& handle, int fd,
                                      const std::function<void(uint64_t)>& on_chunk) {
  sftp::FileReader reader(c, handle, kChunk, kReadAhead);
  uint64_t total = 0;
  for (;;) {
    Result<std::string> chunk = co_await reader.next();
    if (!chunk) co_return std::move(chunk).take_error();
    if (chunk->empty()) co_return Status{};
    if (Status st = write_all(fd, *chunk); !st) co_return st;
    total += chunk->size();
    if (on_chunk) on_chunk(total);
  }
}

// Copies `fd` into an open remote file; `on_chunk` gets the running total each time a chunk has
// been confirmed by the server.
asio::awaitable<Status> copy_to_remote(Client& c, const std::string& handle, int fd,
                                       std::function<void(uint64_t)> on_chunk) {
  sftp::FileWriter writer(c, handle, kWriteBehind, std::move(on_chunk));
  std::string buf;
  for (;;) {
    if (Status st = read_some(fd, buf, kChunk); !st) co_return st;
    if (buf.empty()) break;
    if (Status st = co_await writer.put(buf); !st) co_return st;
  }
  co_return co_await writer.finish();
}

// Creates or truncates the remote file and fills it from `fd`; success only once the server has
// accepted the close.
asio::awaitable<Status> upload_stream(Client& c, int fd, const std::string& remote,
                                      std::function<void(uint64_t)> on_chunk) {
  Result<std::string> handle =
      co_await c.open(remote, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);
  if (!handle) co_return std::move(handle).take_error();
  Status st = co_await copy_to_remote(c, *handle, fd, std::move(on_chunk));
  if (!st) {
    co_await c.close_in_background(*handle);
    co_return st;
  }
  co_return co_await c.close(*handle);
}

// One remote file into a new local file that must not be a link (directory downloads).
asio::awaitable<Status> download_into_tree(Client& c, const std::string& remote,
                                           const std::string& local) {
  Result<std::string> handle = co_await c.open(remote, sftp::kOpenRead);
  if (!handle) co_return std::move(handle).take_error();
  Status st = Status{};
  Result<UniqueFd> fd = create_local_file(local, /*no_follow=*/true);
  if (!fd) {
    st = std::move(fd).take_error();
  } else {
    st = co_await copy_to_local(c, *handle, fd->get(), {});
    if (st) {
      if (int e = fd->close(); e != 0) st = err(os_error_text(e));
    }
  }
  co_await c.close_in_background(*handle);
  co_return st;
}

bool is_local_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

asio::awaitable<Status> copy_remote_tree(Client& c, const std::string& remote_dir,
                                         const std::string& local_dir) {
  std::vector<std::pair<std::string, std::string>> pending{{remote_dir, local_dir}};
  bool first = true;
  while (!pending.empty()) {
    auto [remote, local] = std::move(pending.back());
    pending.pop_back();
    // Folders inside the target are made by us: an existing link in their place is refused.
    if (Status st = make_local_dirs(local, /*no_follow=*/!first); !st) co_return st;
    first = false;
    Result<std::vector<sftp::NameEntry>> entries = co_await c.read_dir(remote);
    if (!entries) co_return std::move(entries).take_error();
    for (const sftp::NameEntry& e : *entries) {
      if (!safe_entry_name(e.name)) co_return err("Invalid filename");
      std::string remote_child_path = remote_child(remote, e.name, /*dot_is_here=*/true);
      std::string local_child_path = local + "/" + e.name;
      if (is_directory(e.attrs.permissions)) {
        pending.emplace_back(std::move(remote_child_path), std::move(local_child_path));
      } else if (Status st = co_await download_into_tree(c, remote_child_path, local_child_path);
                 !st) {
        co_return st;
      }
    }
  }
  co_return Status{};
}

asio::awaitable<Status> write_remote_file(Client& c, const std::string& path,
                                          std::string_view bytes) {
  Result<std::string> handle =
      co_await c.open(path, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);
  if (!handle) co_return std::move(handle).take_error();
  Status st = Status{};
  {
    sftp::FileWriter writer(c, *handle, 4);
    st = co_await writer.put(bytes);
    if (st) st = co_await writer.finish();
  }
  if (!st) {
    co_await c.close_in_background(*handle);
    co_return st;
  }
  co_return co_await c.close(*handle);
}

asio::awaitable<Answer> download_file_task(EventSink& app, const SshState& state,
                                           const std::string& id, const std::string& remote_path,
                                           const std::string& local_path) {
  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return std::move(session).take_error();
  auto frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return std::move(frame).take_error();
  Client& c = (*frame)->client();

  uint64_t size = 0;
  if (Result<sftp::Attrs> a = co_await c.stat(remote_path); a && a->size) size = *a->size;
  TransferProgress p{id, "download", last_path_component(remote_path).value_or("download")};
  p.total = size;
  emit_progress(app, p);

  Result<std::string> handle = co_await c.open(remote_path, sftp::kOpenRead);
  if (!handle) co_return std::move(handle).take_error();
  Status st = Status{};
  uint64_t moved = 0;
  Result<UniqueFd> fd = create_local_file(local_path, /*no_follow=*/false);
  if (!fd) {
    st = std::move(fd).take_error();
  } else {
    st = co_await copy_to_local(c, *handle, fd->get(), [&](uint64_t n) {
      moved = n;
      p.transferred = n;
      p.total = std::max(size, n);
      emit_progress(app, p);
    });
    if (st && ::fsync(fd->get()) != 0) st = err(os_error_text(errno));
    if (st) {
      if (int e = fd->close(); e != 0) st = err(os_error_text(e));
    }
  }
  co_await c.close_in_background(*handle);
  if (!st) co_return std::move(st).take_error();

  p.transferred = moved;
  p.total = std::max(size, moved);
  p.done = true;
  emit_progress(app, p);
  OrderedJson answer = OrderedJson::object();
  answer["filename"] = p.file_name;
  co_return answer;
}

asio::awaitable<Answer> upload_from_path_task(EventSink& app, const SshState& state,
                                              const std::string& id, const std::string& local_path,
                                              const std::string& remote_path) {
  Result<uint64_t> size = local_file_size(local_path);
  if (!size) co_return std::move(size).take_error();
  Result<UniqueFd> fd = open_local_read(local_path);
  if (!fd) co_return std::move(fd).take_error();
  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return std::move(session).take_error();
  auto frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return std::move(frame).take_error();

  TransferProgress p{id, "upload", last_path_component(remote_path).value_or("")};
  p.total = *size;
  Status st = co_await upload_stream((*frame)->client(), fd->get(), remote_path, [&](uint64_t n) {
    p.transferred = n;
    emit_progress(app, p);
  });
  if (!st) co_return std::move(st).take_error();
  p.transferred = *size;
  p.done = true;
  emit_progress(app, p);
  co_return OrderedJson(nullptr);
}

asio::awaitable<Answer> upload_directory_task(EventSink& app, const SshState& state,
                                              const std::string& id, const std::string& local_dir,
                                              const std::string& remote_base) {
  if (!is_local_directory(local_dir)) co_return err("Not a directory");
  std::string name = last_path_component(local_dir).value_or("folder");
  std::string root;
  if (remote_base.empty() || remote_base == ".") {
    root = name;
  } else {
    size_t end = remote_base.find_last_not_of('/');
    root = (end == std::string::npos ? std::string() : remote_base.substr(0, end + 1)) + "/" + name;
  }
  LocalWalk walk;
  walk.remote_dirs.push_back(root);
  if (Status st = walk_local_dir(local_dir, root, walk); !st) co_return std::move(st).take_error();
  // Shorter paths first: every folder is made before the folders inside it.
  std::stable_sort(walk.remote_dirs.begin(), walk.remote_dirs.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });

  TransferProgress p{id, "upload", name};
  p.folder = true;
  p.total_files = walk.files.size();
  emit_progress(app, p);
  p.total_files.reset();

  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return std::move(session).take_error();
  auto frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return std::move(frame).take_error();
  Client& c = (*frame)->client();
  for (const std::string& dir : walk.remote_dirs) {
    if (Status st = co_await c.mkdir(dir); !st) co_return std::move(st).take_error();
  }
  for (const auto& [local, remote] : walk.files) {
    Result<UniqueFd> fd = open_local_read(local);
    if (!fd) co_return std::move(fd).take_error();
    if (Status st = co_await upload_stream(c, fd->get(), remote, {}); !st)
      co_return std::move(st).take_error();
  }
  p.done = true;
  emit_progress(app, p);
  co_return OrderedJson(nullptr);
}

asio::awaitable<Answer> download_directory_task(EventSink& app, const SshState& state,
                                                const std::string& id,
                                                const std::string& remote_dir,
                                                const std::string& local_dir) {
  TransferProgress p{id, "download", last_path_component(remote_dir).value_or("folder")};
  p.folder = true;
  emit_progress(app, p);

  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return std::move(session).take_error();
  auto frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return std::move(frame).take_error();
  if (Status st = co_await copy_remote_tree((*frame)->client(), remote_dir, local_dir); !st)
    co_return std::move(st).take_error();
  p.done = true;
  emit_progress(app, p);
  co_return OrderedJson(nullptr);
}

}  // namespace mk
