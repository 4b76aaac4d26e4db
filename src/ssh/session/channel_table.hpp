#pragma once
// The channels of one connection, on its owner thread: libssh's callbacks fill each channel's
// inbox; a full inbox stalls the channel (its data stays in libssh and the SSH window stops
// growing, so the server waits) until the reader has drained it; writes wait in a queue per
// channel until the peer's window opens.
//
// Once our close of a channel has gone out nothing more is sent for it: no data, no EOF, no
// request and no window adjust (its late data is left unread in libssh, and its window was made
// wide enough before the close that libssh does not widen it again). A channel leaves the table
// when both closes are done; a close from the server is answered with ours once what it sent
// before has reached the inbox. A stalled channel for which libssh keeps far more than the window
// allows (libssh widens it for stderr behind kept stdout) is closed.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.hpp"
#include "ssh/session/channel_inbox.hpp"

namespace mk {

class ChannelTable {
 public:
  // Watching a descriptor for reading in the connection's poll (add answers whether it could).
  struct Watch {
    std::function<bool(int fd, ssh_event_callback cb, void* userdata)> add;
    std::function<void(int fd)> remove;
  };

  // `connected` tells whether the SSH connection still stands.
  ChannelTable(std::function<bool()> connected, Watch watch);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // Takes `ch` (its callbacks now fill `inbox`); answers the channel's id.
  int add(ssh_channel ch, std::shared_ptr<ChannelInbox> inbox);
  // The libssh channel under `id` while requests may go out on it; null when there is none, when
  // libssh has freed it, or once our close has gone out.
  ssh_channel handle(int id) const;
  // Frees a channel that failed to open.
  void drop(int id);
  // Both halves are gone: writes still queued are answered as done and the channel is closed.
  void release(int id);

  // Queues `bytes` for the channel; `done` answers once all are sent (or why not).
  void write(int id, std::string bytes, std::function<void(Status)> done);
  // Ends our side of the channel: `close` false sends EOF once the writes queued before it are
  // out; `close` true sends the close at once (queued writes fail with "channel closed").
  // `done` answers when that has been handed to libssh (or is moot).
  void end(int id, bool close, std::function<void()> done);
  // The channel's bytes come from socket `fd` (a forward's): the connection thread reads it
  // whenever the peer's window has room (nothing is copied or handed between threads), its end
  // of stream becomes the channel's EOF, and a read error closes the channel. Until
  // stop_reading, which must come before the socket closes.
  void read_socket(int id, int fd);
  void stop_reading(int id);
  // Takes every source socket out of the connection's poll (before the poll goes).
  void unwatch_all();

  // The connection is closing: what the peer's window takes now is sent, and every write that
  // would have to wait for the window fails with `text` at once (now and from now on).
  void refuse_writes(const std::string& text);

  // One loop round: takes stalled data in again where readers have caught up, hands queued bytes
  // to libssh as far as the windows allow, and lets channels go whose both closes are done.
  void service();

  // After a disconnect libssh has freed every channel with the session.
  void forget_handles();
  // The connection has ended: writes fail, every reader gets what was held back and then the
  // end of the stream.
  void end_all();

 private:
  struct WriteReq {
    std::string bytes;
    size_t offset = 0;
    bool eof = false;  // no bytes: EOF goes out here, after the writes before it
    std::function<void(Status)> done;
  };
  struct Channel {
    int id = 0;
    ssh_channel ch = nullptr;  // null once libssh has freed it (after a disconnect)
    ssh_channel_callbacks_struct callbacks{};
    std::shared_ptr<ChannelInbox> inbox;
    bool stalled = false;          // data is left in libssh's buffers for now
    std::vector<ChannelMsg> held;  // control messages that came during a stall
    std::deque<WriteReq> writes;
    size_t kept[2] = {0, 0};     // what libssh keeps of stdout, stderr while we leave it there
    bool overrun = false;        // a stall kept more than the limit: the channel is closed
    bool eof_remote = false;     // the server's EOF has come
    bool closed_local = false;   // we have closed it: nothing more is sent for it
    bool close_sent = false;     // libssh has our close
    bool closed_remote = false;  // the server's close has come
    int source = -1;             // the socket read into the channel, if any
    bool watched = false;        // the source is in the connection's poll
    bool readable = false;       // the poll found the source readable
  };

  static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* ud);
  static void on_eof(ssh_session, ssh_channel, void* ud);
  static void on_close(ssh_session, ssh_channel, void* ud);
  static void on_exit_status(ssh_session, ssh_channel, int status, void* ud);
  static void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*,
                             void* ud);
  static void control(Channel* c, ChannelMsg m);
  static int on_source(int fd, int revents, void* ud);

  Channel* find(int id) const;
  void widen_before_close(Channel& c);
  void close_now(Channel& c);
  void send_close(Channel& c);
  void unstall(Channel& c);
  void write_some(Channel& c);
  void flush_or_fail(Channel& c);
  void free_channel(int id);
  void unwatch(Channel& c);
  void end_source(Channel& c);
  void pump_source(Channel& c);
  void watch_source(Channel& c);

  std::function<bool()> connected_;
  Watch watch_;
  std::map<int, std::unique_ptr<Channel>> channels_;
  int last_id_ = 0;
  std::optional<std::string> closing_;  // set once writes may no longer wait
  std::vector<char> scratch_;           // where reads from libssh land on their way
};

}  // namespace mk
