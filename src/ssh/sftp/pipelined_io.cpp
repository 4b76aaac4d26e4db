#include "ssh/sftp/pipelined_io.hpp"

#include <algorithm>
#include <vector>

namespace mk::sftp {

uint32_t whole_chunks(uint32_t max, uint32_t chunk) {
  return max < chunk ? max : max / chunk * chunk;
}

namespace {

// A request's size for `limit` bytes in flight: at least two requests' worth in flight, but
// never below one chunk nor above the largest request.
uint32_t request_for(uint64_t limit, uint32_t chunk, uint32_t largest) {
  uint32_t half = static_cast<uint32_t>(std::min<uint64_t>(limit / 2, largest));
  return std::min(largest, std::max(chunk, whole_chunks(half, chunk)));
}

}  // namespace

FileReader::FileReader(Client& client, std::string handle, uint32_t chunk, uint64_t cap,
                       std::optional<uint64_t> expected_size)
    : c_(client),
      handle_(std::move(handle)),
      chunk_(std::max<uint32_t>(std::min(chunk, client.max_read()), 1)),
      request_(whole_chunks(client.max_read(), chunk_)),
      cap_(std::max<uint64_t>(cap, 1)),
      expected_end_(expected_size) {}

FileReader::~FileReader() {
  for (const Req& r : q_) c_.forget(r.id);
}

FileReader::Req FileReader::make_request(uint64_t offset, uint32_t len, std::string& packets) {
  Req r{c_.new_id(), offset, len};
  PacketWriter w(kRead);
  w.u32(r.id).str(handle_).u64(offset).u32(len);
  packets += w.take();
  return r;
}

asio::awaitable<Status> FileReader::top_up() {
  // Requests go out in groups of two (one channel write, and one wake-up of the connection, per
  // group rather than per chunk), as soon as two fit: waiting for more would leave the link
  // idle for part of each round trip.
  const uint64_t limit = c_.in_flight_for(cap_);
  const uint32_t size = request_for(limit, chunk_, request_);
  if (!q_.empty() && asked_ + std::min<uint64_t>(2ull * size, limit / 2) > limit)
    co_return Status{};
  std::string packets;
  std::vector<uint32_t> ids;
  while (!eof_ && (q_.empty() || asked_ + size <= limit)) {
    uint32_t len = size;
    if (expected_end_) {
      if (next_offset_ > *expected_end_) break;  // the read past the end is out
      if (next_offset_ < *expected_end_)
        len = static_cast<uint32_t>(std::min<uint64_t>(len, *expected_end_ - next_offset_));
    }
    q_.push_back(make_request(next_offset_, len, packets));
    ids.push_back(q_.back().id);
    asked_ += len;
    next_offset_ += len;
  }
  if (ids.empty()) co_return Status{};
  co_return co_await c_.send_many(ids, std::move(packets));
}

std::string_view FileReader::hand_out() {
  // Pieces end where the file's chunks end, so a whole read of several chunks is handed out as
  // those chunks.
  size_t n = std::min<uint64_t>(held_end_ - held_pos_, chunk_ - handed_ % chunk_);
  std::string_view piece = std::string_view(held_).substr(held_pos_, n);
  held_pos_ += n;
  handed_ += n;
  return piece;
}

asio::awaitable<Result<std::string_view>> FileReader::next() {
  if (held_pos_ < held_end_) co_return hand_out();
  if (Status st = co_await top_up(); !st) co_return failure_of(st);
  if (q_.empty()) co_return std::string_view();
  Req front = q_.front();
  Result<Reply> r = co_await c_.reply(front.id);
  q_.pop_front();
  asked_ -= front.len;
  if (!r) co_return failure_of(r);
  if (r->type == kStatus) {
    PacketReader rd(r->body);
    if (rd.u32() == kEof && rd.ok()) {
      // Everything asked beyond the end is dropped.
      eof_ = true;
      for (const Req& q : q_) c_.forget(q.id);
      q_.clear();
      asked_ = 0;
      co_return std::string_view();
    }
  }
  if (std::optional<Error> e = Client::not_of_type(kData, *r)) co_return std::move(*e);
  // The data stays in the reply's buffer: its length, then its bytes.
  PacketReader rd(r->body);
  uint32_t size = rd.u32();
  if (!rd.ok() || size > front.len || r->body.size() - 4 < size) co_return err("Unexpected packet");
  if (size == 0) {
    eof_ = true;
    for (const Req& q : q_) c_.forget(q.id);
    q_.clear();
    asked_ = 0;
    co_return std::string_view();
  }
  // Data at or past the expected end: the file has grown, read on as usual.
  if (expected_end_ && front.offset >= *expected_end_) expected_end_.reset();
  if (size < front.len) {
    // A short read: ask for the rest before anything later.
    std::string packet;
    Req gap = make_request(front.offset + size, front.len - size, packet);
    q_.push_front(gap);
    asked_ += gap.len;
    std::vector<uint32_t> ids(1, gap.id);
    if (Status st = co_await c_.send_many(ids, std::move(packet)); !st) co_return failure_of(st);
  }
  held_ = std::move(r->body);
  held_pos_ = 4;
  held_end_ = 4 + size;
  co_return hand_out();
}

FileWriter::FileWriter(Client& client, std::string handle, uint64_t cap,
                       std::function<void(uint64_t)> confirmed)
    : c_(client),
      handle_(std::move(handle)),
      cap_(std::max<uint64_t>(cap, 1)),
      confirmed_(std::move(confirmed)) {}

FileWriter::~FileWriter() {
  for (const Req& r : q_) c_.forget(r.id);
}

asio::awaitable<Status> FileWriter::settle_one() {
  Req front = q_.front();
  Result<Reply> r = co_await c_.reply(front.id);
  q_.pop_front();
  sent_ -= front.bytes;
  if (!r) co_return failure_of(r);
  Status st = Client::status_of(*r);
  if (!st) co_return st;
  if (front.ends_put && confirmed_) confirmed_(front.total_after);
  co_return Status{};
}

asio::awaitable<Status> FileWriter::put(std::string_view bytes) {
  if (bytes.empty()) co_return Status{};
  size_t done = 0;
  do {
    const uint64_t limit = c_.in_flight_for(cap_);
    const size_t max =
        request_for(limit, static_cast<uint32_t>(std::min<uint64_t>(kMinInFlight, c_.max_write())),
                    c_.max_write());
    size_t n = std::min(max, bytes.size() - done);
    while (!q_.empty() && sent_ + n > limit) {
      if (Status st = co_await settle_one(); !st) co_return st;
    }
    uint32_t id = c_.new_id();
    PacketWriter w(kWrite);
    w.u32(id).str(handle_).u64(offset_).str(bytes.substr(done, n));
    if (Status st = co_await c_.send(id, w.take()); !st) co_return st;
    offset_ += n;
    done += n;
    sent_ += n;
    q_.push_back(Req{id, n, done == bytes.size(), offset_});
  } while (done < bytes.size());
  co_return Status{};
}

asio::awaitable<Status> FileWriter::finish() {
  while (!q_.empty()) {
    if (Status st = co_await settle_one(); !st) co_return st;
  }
  co_return Status{};
}

}  // namespace mk::sftp
