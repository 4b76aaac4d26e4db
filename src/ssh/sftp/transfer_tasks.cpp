#include "ssh/sftp/transfer_tasks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "lib/file_io.hpp"
#include "lib/json_utf8.hpp"
#include "lib/logging.hpp"
#include "lib/mailbox.hpp"
#include "lib/os_error.hpp"
#include "ssh/sftp/file_entry.hpp"
#include "ssh/sftp/local_tree.hpp"
#include "ssh/sftp/pipelined_io.hpp"
#include "ssh/sftp/sftp_frame.hpp"
#include "ssh/sftp/transfer_progress.hpp"

namespace mk {

namespace {

constexpr uint32_t kChunk = 64 * 1024;
// The most bytes of one transfer's requests in flight: below the SSH window of either side
// (about 1.2 MiB towards us, 2 MiB towards the server), so that neither the server's replies
// nor our writes wait for window space, and few replies are held at once. Less is in flight
// when the measured rate is lower (Client::in_flight_for).
constexpr uint64_t kInFlight = 1 << 20;
// Files of a folder transfer in flight at once at most, each with a smaller share; on a slower
// link fewer files move at once, so that what is in flight stays about two seconds' worth.
constexpr size_t kFilesAtOnce = 16;
constexpr uint64_t kInFlightPerFile = kInFlight / 4;
constexpr uint64_t kFolderInFlight = kFilesAtOnce * kInFlightPerFile;
// A remote folder tree: at most this many entries and levels below the folder.
constexpr size_t kMaxTreeEntries = 1'000'000;
constexpr size_t kMaxTreeDepth = 128;

constexpr const char* kLogTarget = "mirelkovan_lib::sftp";

using sftp::Client;

// Copies an open remote file into `fd` chunk by chunk; `on_chunk` gets the running total after
// each chunk has been written locally.
asio::awaitable<Status> copy_to_local(Client& c, const std::string& handle, int fd,
                                      std::optional<uint64_t> expected_size, uint64_t in_flight,
                                      const std::function<void(uint64_t)>& on_chunk) {
  sftp::FileReader reader(c, handle, kChunk, in_flight, expected_size);
  uint64_t total = 0;
  for (;;) {
    Result<std::string_view> chunk = co_await reader.next();
    if (!chunk) co_return failure_of(chunk);
    if (chunk->empty()) co_return Status{};
    if (Status st = write_all(fd, *chunk); !st) co_return st;
    total += chunk->size();
    if (on_chunk) on_chunk(total);
  }
}

// Ends an upload whose writes have all been sent (`st`: how sending went). On success the close
// goes out behind the writes still unanswered; the upload succeeds only once the server has
// confirmed every write and accepted the close.
asio::awaitable<Status> end_upload(Client& c, const std::string& handle, sftp::FileWriter& writer,
                                   Status st) {
  if (!st) {
    co_await c.close_in_background(handle);
    co_return st;
  }
  Result<uint32_t> close_id = co_await c.send_close(handle);
  if (!close_id) co_return failure_of(close_id);
  if (st = co_await writer.finish(); !st) {
    c.forget(*close_id, /*closes_handle=*/true);
    co_return st;
  }
  co_return co_await c.closed(*close_id);
}

// Creates or truncates the remote file and fills it from `fd`.
asio::awaitable<Status> upload_stream(Client& c, int fd, const std::string& remote,
                                      uint64_t in_flight, std::function<void(uint64_t)> on_chunk) {
  Result<std::string> handle =
      co_await c.open(remote, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);
  if (!handle) co_return failure_of(handle);
  // Each write carries as many whole chunks as the server takes; its confirmation reports them
  // chunk by chunk.
  std::function<void(uint64_t)> confirmed;
  if (on_chunk) {
    confirmed = [on_chunk = std::move(on_chunk), reported = uint64_t{0}](uint64_t total) mutable {
      while (total - reported > kChunk) on_chunk(reported += kChunk);
      reported = total;
      on_chunk(total);
    };
  }
  const size_t io = std::max<size_t>(kChunk, sftp::whole_chunks(c.max_write(), kChunk));
  sftp::FileWriter writer(c, *handle, in_flight, std::move(confirmed));
  std::string buf;
  Status st = Status{};
  for (;;) {
    st = read_some(fd, buf, io);
    if (!st || buf.empty()) break;
    st = co_await writer.put(buf);
    if (!st) break;
  }
  co_return co_await end_upload(c, *handle, writer, std::move(st));
}

// One remote file into a new local file that must not be a link (directory downloads).
asio::awaitable<Status> download_into_tree(Client& c, const std::string& remote,
                                           const std::string& local,
                                           std::optional<uint64_t> expected_size) {
  Result<std::string> handle = co_await c.open(remote, sftp::kOpenRead);
  if (!handle) co_return failure_of(handle);
  Status st = Status{};
  Result<UniqueFd> fd = create_local_file(local, /*no_follow=*/true);
  if (!fd) {
    st = failure_of(fd);
  } else {
    st = co_await copy_to_local(c, *handle, fd->get(), expected_size, kInFlightPerFile, {});
    if (st) {
      if (int e = fd->close(); e != 0) st = err(os_error_text(e));
    }
  }
  co_await c.close_in_background(*handle);
  co_return st;
}

// Runs job(0) .. job(count - 1) several at once, all on one strand so that they may share one
// client: a job starts while what the running ones keep in flight (each its `cost`: its file's
// size, at most kInFlightPerFile) leaves room within the client's measured share of
// kFolderInFlight, at most kFilesAtOnce (fewer when the server allows few open handles), and
// always when none runs. After a failure no further job starts; the failure of the lowest index
// is the result, as if the jobs had run one after the other.
struct JobPool {
  Client* client = nullptr;
  std::function<asio::awaitable<Status>(size_t)> job;
  std::function<uint64_t(size_t)> cost;
  size_t count = 0;
  size_t width = kFilesAtOnce;
  size_t next = 0;
  size_t running = 0;
  uint64_t in_flight = 0;
  size_t failed_at = 0;
  Status failure;
  std::shared_ptr<Mailbox<int>> ended = Mailbox<int>::make();

  bool room_for(size_t i) {
    if (running == 0) return true;
    return running < width && in_flight + cost(i) <= client->in_flight_for(kFolderInFlight);
  }
};

asio::awaitable<void> job_worker(JobPool* pool) {
  while (pool->failure.ok() && pool->next < pool->count) {
    if (!pool->room_for(pool->next)) {
      // The link carries no more now: look again a little later.
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    size_t i = pool->next++;
    uint64_t cost = pool->cost(i);
    ++pool->running;
    pool->in_flight += cost;
    Status st = co_await pool->job(i);
    --pool->running;
    pool->in_flight -= cost;
    if (!st.ok() && (pool->failure.ok() || i < pool->failed_at)) {
      pool->failure = std::move(st);
      pool->failed_at = i;
    }
  }
}

asio::awaitable<Status> run_jobs(Client& c, size_t count, std::function<uint64_t(size_t)> size_of,
                                 std::function<asio::awaitable<Status>(size_t)> job) {
  JobPool pool;
  pool.client = &c;
  pool.job = std::move(job);
  pool.cost = [size_of = std::move(size_of)](size_t i) {
    return std::min(size_of(i), kInFlightPerFile);
  };
  pool.count = count;
  if (uint64_t handles = c.limits().max_handles)
    pool.width = static_cast<size_t>(std::clamp<uint64_t>(handles / 2, 1, kFilesAtOnce));
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  size_t workers = std::min(pool.width, count);
  for (size_t k = 0; k < workers; ++k) {
    asio::co_spawn(strand, job_worker(&pool),
                   [ended = pool.ended](std::exception_ptr) { ended->push(1); });
  }
  for (size_t k = 0; k < workers; ++k) co_await pool.ended->recv();
  co_return std::move(pool.failure);
}

// One local file of a folder upload.
asio::awaitable<Status> upload_file(Client& c, const std::string& local,
                                    const std::string& remote) {
  Result<UniqueFd> fd = open_local_read(local);
  if (!fd) co_return failure_of(fd);
  co_return co_await upload_stream(c, fd->get(), remote, kInFlightPerFile, {});
}

bool is_local_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t type_of(const sftp::Attrs& a) {
  return a.permissions.value_or(0) & sftp::kTypeMask;
}

// What a folder download does with one entry.
enum class Take { Folder, File, Skip };

void skip_warning(const std::string& remote, const char* why) {
  log::event(log::Level::Warn, kLogTarget,
             {log::msg("folder download skipped an entry"), log::debug("path", utf8_lossy(remote)),
              log::display("reason", why)});
}

// Folders are descended, regular files copied; a link is followed to see what it names: a
// regular file is copied, a folder is neither descended nor an error. Devices, FIFOs, sockets
// (also behind links) and links that lead nowhere are skipped with a warning in the log: even
// opening a FIFO would hold the server's SFTP process.
asio::awaitable<Result<Take>> take_of(Client& c, const std::string& remote,
                                      const sftp::Attrs& listed) {
  uint32_t type = type_of(listed);
  if (type == 0) {  // no type in the listing: ask for it
    Result<sftp::Attrs> a = co_await c.lstat(remote);
    if (!a) co_return failure_of(a);
    type = type_of(*a);
  }
  if (type == sftp::kTypeDirectory) co_return Take::Folder;
  if (type == sftp::kTypeRegular) co_return Take::File;
  if (type != sftp::kTypeLink) {
    skip_warning(remote, "not a regular file");
    co_return Take::Skip;
  }
  Result<sftp::Attrs> target = co_await c.stat(remote);
  if (!target) {
    skip_warning(remote, "link that leads nowhere");
    co_return Take::Skip;
  }
  if (type_of(*target) == sftp::kTypeRegular) co_return Take::File;
  if (type_of(*target) == sftp::kTypeDirectory) {
    log::event(log::Level::Info, kLogTarget,
               {log::msg("folder download did not follow a link to a folder"),
                log::debug("path", utf8_lossy(remote))});
  } else {
    skip_warning(remote, "link to something other than a regular file");
  }
  co_return Take::Skip;
}

}  // namespace

asio::awaitable<Status> copy_remote_tree(Client& c, const std::string& remote_dir,
                                         const std::string& local_dir) {
  // The whole tree is listed (and its folders made) first, then its files move several at once.
  struct File {
    std::string remote, local;
    std::optional<uint64_t> size;
  };
  struct Folder {
    std::string remote, local;
    size_t depth;
  };
  std::vector<File> files;
  std::vector<Folder> pending{{remote_dir, local_dir, 0}};
  size_t entries_seen = 0;
  bool first = true;
  while (!pending.empty()) {
    Folder folder = std::move(pending.back());
    pending.pop_back();
    // Folders inside the target are made by us: an existing link in their place is refused.
    if (Status st = make_local_dirs(folder.local, /*no_follow=*/!first); !st) co_return st;
    first = false;
    Result<std::vector<sftp::NameEntry>> entries = co_await c.read_dir(folder.remote);
    if (!entries) co_return failure_of(entries);
    entries_seen += entries->size();
    if (entries_seen > kMaxTreeEntries) {
      co_return err("Folder tree too large (more than " + std::to_string(kMaxTreeEntries) +
                    " entries)");
    }
    for (const sftp::NameEntry& e : *entries) {
      if (!safe_entry_name(e.name)) co_return err("Invalid filename");
      std::string remote_child_path = remote_child(folder.remote, e.name, /*dot_is_here=*/true);
      Result<Take> take = co_await take_of(c, remote_child_path, e.attrs);
      if (!take) co_return failure_of(take);
      if (*take == Take::Skip) continue;
      std::string local_child_path = folder.local + "/" + e.name;
      if (*take == Take::Folder) {
        if (folder.depth + 1 > kMaxTreeDepth) {
          co_return err("Folder tree too deep (more than " + std::to_string(kMaxTreeDepth) +
                        " levels)");
        }
        pending.push_back(
            {std::move(remote_child_path), std::move(local_child_path), folder.depth + 1});
      } else {
        files.push_back({std::move(remote_child_path), std::move(local_child_path), e.attrs.size});
      }
    }
  }
  auto size_of = [&files](size_t i) -> uint64_t {
    return files[i].size.value_or(kInFlightPerFile);
  };
  co_return co_await run_jobs(c, files.size(), size_of, [&c, &files](size_t i) {
    return download_into_tree(c, files[i].remote, files[i].local, files[i].size);
  });
}

asio::awaitable<Status> write_remote_file(Client& c, const std::string& path,
                                          std::string_view bytes) {
  Result<std::string> handle =
      co_await c.open(path, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);
  if (!handle) co_return failure_of(handle);
  sftp::FileWriter writer(c, *handle, kInFlight);
  Status st = co_await writer.put(bytes);
  co_return co_await end_upload(c, *handle, writer, std::move(st));
}

asio::awaitable<Answer> download_file_task(EventSink& app, const SshState& state,
                                           const std::string& id, const std::string& remote_path,
                                           const std::string& local_path) {
  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return failure_of(session);
  auto frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return failure_of(frame);
  Client& c = (*frame)->client();

  uint64_t size = 0;
  bool have_size = false;
  Result<sftp::Attrs> attrs = co_await c.stat(remote_path);
  if (attrs && attrs->size) {
    size = *attrs->size;
    have_size = true;
  }
  // A device would never end and even opening a FIFO holds the server's SFTP process: neither
  // is read. (Folders and entries without a type go on to the server's own answer.)
  if (attrs) {
    uint32_t type = type_of(*attrs);
    if (type != 0 && type != sftp::kTypeRegular && type != sftp::kTypeDirectory)
      co_return err("Not a regular file (a device, FIFO or socket): nothing was read");
  }
  TransferProgress p{id, "download", last_path_component(remote_path).value_or("download")};
  p.total = size;
  ProgressPacer pacer;
  pacer.due();
  emit_progress(app, p);

  Result<std::string> handle = co_await c.open(remote_path, sftp::kOpenRead);
  if (!handle) co_return failure_of(handle);
  Status st = Status{};
  uint64_t moved = 0;
  Result<UniqueFd> fd = create_local_file(local_path, /*no_follow=*/false);
  if (!fd) {
    st = failure_of(fd);
  } else {
    std::optional<uint64_t> expected;
    if (have_size) expected = size;
    st = co_await copy_to_local(c, *handle, fd->get(), expected, kInFlight, [&](uint64_t n) {
      moved = n;
      if (!pacer.due()) return;
      p.transferred = n;
      p.total = std::max(size, n);
      emit_progress(app, p);
    });
    // EINVAL: a FIFO or another special file, which has nothing to flush.
    if (st && ::fsync(fd->get()) != 0 && errno != EINVAL) st = err(os_error_text(errno));
    if (st) {
      if (int e = fd->close(); e != 0) st = err(os_error_text(e));
    }
  }
  co_await c.close_in_background(*handle);
  if (!st) co_return failure_of(st);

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
  if (!size) co_return failure_of(size);
  Result<UniqueFd> fd = open_local_read(local_path);
  if (!fd) co_return failure_of(fd);
  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return failure_of(session);
  auto frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return failure_of(frame);

  TransferProgress p{id, "upload", last_path_component(remote_path).value_or("")};
  p.total = *size;
  ProgressPacer pacer;
  Status st = co_await upload_stream((*frame)->client(), fd->get(), remote_path, kInFlight,
                                     [&](uint64_t n) {
                                       if (!pacer.due()) return;
                                       p.transferred = n;
                                       emit_progress(app, p);
                                     });
  if (!st) co_return failure_of(st);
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
  if (Status st = walk_local_dir(local_dir, root, walk); !st) co_return failure_of(st);
  // Shorter paths first: every folder is made before the folders inside it.
  std::stable_sort(walk.remote_dirs.begin(), walk.remote_dirs.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });

  TransferProgress p{id, "upload", name};
  p.folder = true;
  p.total_files = walk.files.size();
  emit_progress(app, p);
  p.total_files.reset();

  Result<SshSessionRef> session = find_sftp_session(state, id);
  if (!session) co_return failure_of(session);
  auto frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return failure_of(frame);
  Client& c = (*frame)->client();
  for (const std::string& dir : walk.remote_dirs) {
    if (Status st = co_await c.mkdir(dir); !st) co_return failure_of(st);
  }
  auto size_of = [&walk](size_t i) -> uint64_t {
    Result<uint64_t> n = local_file_size(walk.files[i].first);
    return n ? *n : kInFlightPerFile;
  };
  Status st = co_await run_jobs(c, walk.files.size(), size_of, [&c, &walk](size_t i) {
    return upload_file(c, walk.files[i].first, walk.files[i].second);
  });
  if (!st) co_return failure_of(st);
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
  if (!session) co_return failure_of(session);
  auto frame = co_await open_sftp(std::move(*session));
  if (!frame) co_return failure_of(frame);
  if (Status st = co_await copy_remote_tree((*frame)->client(), remote_dir, local_dir); !st)
    co_return failure_of(st);
  p.done = true;
  emit_progress(app, p);
  co_return OrderedJson(nullptr);
}

}  // namespace mk
