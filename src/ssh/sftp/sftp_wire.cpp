/*
 * Encodes and decodes SFTP packet fields, with integers most significant byte first. PacketWriter
 * appends fields to a buffer whose first four bytes are reserved for the packet length.
 * PacketReader walks a packet body, and any short read sets a failure flag that every later read
 * respects.
 */
#include "ssh/sftp/sftp_wire.hpp"

namespace mk::sftp {

std::string status_name(uint32_t code) {
  static const char* const kNames[] = {
      "Ok",          "Eof",           "No such file",    "Permission denied",    "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported"};
  // The table holds nine names for codes 0 to 8, so 9 and above give "Unknown".
  if (code < sizeof kNames / sizeof kNames[0]) return kNames[code];
  return "Unknown";
}

PacketWriter& PacketWriter::u32(uint32_t v) {
  // Most significant byte first: 0x01020304 is appended as the bytes 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) buf_.push_back(static_cast<char>(v >> shift));
  return *this;
}

PacketWriter& PacketWriter::u64(uint64_t v) {
  u32(static_cast<uint32_t>(v >> 32));
  return u32(static_cast<uint32_t>(v));
}

PacketWriter& PacketWriter::str(std::string_view s) {
  u32(static_cast<uint32_t>(s.size()));
  buf_.append(s);
  return *this;
}

std::string PacketWriter::take() {
  // The length leaves out its own four bytes: a type byte plus one u32 is a 9-byte buffer, so the
  // prefix becomes 5. The buffer is moved out, so the writer is left empty.
  uint32_t n = static_cast<uint32_t>(buf_.size() - 4);
  for (int i = 0; i < 4; ++i) buf_[i] = static_cast<char>(n >> (24 - 8 * i));
  return std::move(buf_);
}

bool PacketReader::need(size_t n) {
  // Once ok_ is false every later read fails as well, so a caller can read all fields and check
  // ok() once.
  if (!ok_ || s_.size() - pos_ < n) {
    ok_ = false;
    return false;
  }
  return true;
}

uint8_t PacketReader::u8() {
  if (!need(1)) return 0;
  return static_cast<uint8_t>(s_[pos_++]);
}

uint32_t PacketReader::u32() {
  if (!need(4)) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s_[pos_++]);
  return v;
}

uint64_t PacketReader::u64() {
  uint64_t hi = u32();
  // hi is read in its own statement, which guarantees the high word is taken before the low one.
  return (hi << 32) | u32();
}

std::string PacketReader::str() {
  uint32_t n = u32();
  // A declared length longer than the remaining bytes fails the reader and yields an empty string.
  if (!need(n)) return {};
  std::string v(s_.substr(pos_, n));
  pos_ += n;
  return v;
}

Attrs PacketReader::attrs() {
  Attrs a;
  uint32_t flags = u32();
  if (flags & kAttrSize) a.size = u64();
  if (flags & kAttrUidGid) {
    a.uid = u32();
    a.gid = u32();
  }
  if (flags & kAttrPermissions) a.permissions = u32();
  if (flags & kAttrTimes) {
    a.atime = u32();
    a.mtime = u32();
  }
  if (flags & kAttrExtended) {
    uint32_t count = u32();
    // Extended name and value pairs are read and dropped; checking ok_ stops a huge false count
    // from looping on after the body ends.
    for (uint32_t i = 0; i < count && ok_; ++i) {
      str();
      str();
    }
  }
  return a;
}

}  // namespace mk::sftp
