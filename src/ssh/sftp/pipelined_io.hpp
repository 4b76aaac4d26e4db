#pragma once
// Pipelined file transfers on an open SFTP handle: a reader that keeps several READ requests in
// flight and hands out the data in file order, and a writer that keeps several WRITE requests in
// flight and reports what the server has confirmed, as a contiguous prefix. How much is in
// flight follows the client's measured rate (Client::in_flight_for), up to a cap in bytes; on a
// slow link requests also get smaller, down to one chunk.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "lib/result.hpp"
#include "ssh/sftp/sftp_client.hpp"

namespace mk::sftp {

// The largest multiple of `chunk` up to `max` (or `max` when it is below one chunk): the size of
// a request that carries whole chunks.
uint32_t whole_chunks(uint32_t max, uint32_t chunk);

class FileReader {
 public:
  // Hands out pieces of at most `chunk` bytes (and the client's maximum read) that end at the
  // file's chunk boundaries; each read asks for as many whole chunks as the client's maximum
  // read (and the amount in flight) allows, at most `cap` bytes asked at once.
  // With the file's expected size, a read ends at that size and one read past it finds the
  // end, both sent together; nothing further is asked unless that read finds more data.
  FileReader(Client& client, std::string handle, uint32_t chunk, uint64_t cap,
             std::optional<uint64_t> expected_size = std::nullopt);
  ~FileReader();  // replies still on their way are dropped when they come
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The next bytes in file order (at most `chunk`); empty at the end of the file. The bytes stay
  // valid until the next call.
  asio::awaitable<Result<std::string_view>> next();

 private:
  struct Req {
    uint32_t id;
    uint64_t offset;
    uint32_t len;
  };
  asio::awaitable<Status> top_up();
  Req make_request(uint64_t offset, uint32_t len, std::string& packets);
  std::string_view hand_out();

  Client& c_;
  std::string handle_;
  uint32_t chunk_;
  uint32_t request_;
  uint64_t cap_;
  uint64_t asked_ = 0;  // bytes of the requests in q_
  std::deque<Req> q_;
  // The last reply's data, handed out piece by piece.
  std::string held_;
  size_t held_pos_ = 0;
  size_t held_end_ = 0;
  uint64_t handed_ = 0;
  uint64_t next_offset_ = 0;
  std::optional<uint64_t> expected_end_;
  bool eof_ = false;
};

class FileWriter {
 public:
  // `confirmed` is called with the running total each time a whole put() has been confirmed,
  // in order. At most `cap` bytes are in flight.
  FileWriter(Client& client, std::string handle, uint64_t cap,
             std::function<void(uint64_t)> confirmed = {});
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Writes `bytes` at the current end, split into requests of the client's maximum write. Waits
  // only while too many requests are in flight; reports the first failure seen so far.
  asio::awaitable<Status> put(std::string_view bytes);
  // Waits for every outstanding request; the first failure, if any.
  asio::awaitable<Status> finish();

 private:
  struct Req {
    uint32_t id;
    size_t bytes;
    bool ends_put;
    uint64_t total_after;
  };
  asio::awaitable<Status> settle_one();

  Client& c_;
  std::string handle_;
  uint64_t cap_;
  uint64_t sent_ = 0;  // bytes of the requests in q_
  std::function<void(uint64_t)> confirmed_;
  std::deque<Req> q_;
  uint64_t offset_ = 0;
};

}  // namespace mk::sftp
