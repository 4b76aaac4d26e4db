#pragma once
// SFTP version 3 on the wire: packet types, status codes, open flags, file attributes, and the
// reading and writing of packet fields (big-endian integers, length-prefixed strings).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mk::sftp {

enum PacketType : uint8_t {
  kInit = 1,
  kVersion = 2,
  kOpen = 3,
  kClose = 4,
  kRead = 5,
  kWrite = 6,
  kLstat = 7,
  kOpendir = 11,
  kReaddir = 12,
  kRemove = 13,
  kMkdir = 14,
  kRmdir = 15,
  kRealpath = 16,
  kStat = 17,
  kRename = 18,
  kStatus = 101,
  kHandle = 102,
  kData = 103,
  kName = 104,
  kAttrs = 105,
  kExtended = 200,
  kExtendedReply = 201,
};

enum StatusCode : uint32_t { kOk = 0, kEof = 1 };

// Open flags.
inline constexpr uint32_t kOpenRead = 0x01;
inline constexpr uint32_t kOpenWrite = 0x02;
inline constexpr uint32_t kOpenCreate = 0x08;
inline constexpr uint32_t kOpenTruncate = 0x10;

// Attribute flags.
inline constexpr uint32_t kAttrSize = 0x1;
inline constexpr uint32_t kAttrUidGid = 0x2;
inline constexpr uint32_t kAttrPermissions = 0x4;
inline constexpr uint32_t kAttrTimes = 0x8;
inline constexpr uint32_t kAttrExtended = 0x80000000u;

// File type bits of the permissions attribute.
inline constexpr uint32_t kTypeMask = 0xF000;
inline constexpr uint32_t kTypeDirectory = 0x4000;
inline constexpr uint32_t kTypeRegular = 0x8000;
inline constexpr uint32_t kTypeLink = 0xA000;

struct Attrs {
  std::optional<uint64_t> size;
  std::optional<uint32_t> uid;
  std::optional<uint32_t> gid;
  std::optional<uint32_t> permissions;
  std::optional<uint32_t> atime;
  std::optional<uint32_t> mtime;
};

// "Ok", "Eof", "No such file", ... for codes 0 to 8; "Unknown" beyond.
std::string status_name(uint32_t code);

// Builds one packet: the length is filled in by take().
class PacketWriter {
 public:
  explicit PacketWriter(uint8_t type) {
    buf_.assign(4, '\0');
    u8(type);
  }
  PacketWriter& u8(uint8_t v) {
    buf_.push_back(static_cast<char>(v));
    return *this;
  }
  PacketWriter& u32(uint32_t v);
  PacketWriter& u64(uint64_t v);
  PacketWriter& str(std::string_view s);
  // An empty attribute set (flags 0).
  PacketWriter& no_attrs() { return u32(0); }
  std::string take();
  size_t size() const { return buf_.size(); }

 private:
  std::string buf_;
};

// Reads the fields of one packet body; any read past the end marks it bad (and yields zeros).
class PacketReader {
 public:
  explicit PacketReader(std::string_view body) : s_(body) {}
  uint8_t u8();
  uint32_t u32();
  uint64_t u64();
  std::string str();
  Attrs attrs();
  bool ok() const { return ok_; }
  bool at_end() const { return pos_ == s_.size(); }
  size_t remaining() const { return s_.size() - pos_; }

 private:
  bool need(size_t n);
  std::string_view s_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace mk::sftp
