/*
 * Reads and publishes the Base64 data key file with POSIX calls. read_key_file opens without
 * following symlinks and rejects anything but a regular file owned by the effective user. It
 * tightens loose permissions, then decodes and size-checks the key, wiping the copies it made
 * along the way. publish_key_file writes the key to a temporary file and links it into place. It
 * then reads the final path back through read_key_file, so the key it returns is whatever the file
 * holds after any race.
 */
#include "lib/crypto_key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/crypto.h>

#include "lib/base64.hpp"
#include "lib/os_error.hpp"
#include "lib/unique_fd.hpp"

namespace mk {

Result<std::optional<DataKey>> read_key_file(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO in its place does not hold the start; the type is checked next.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    // A missing file is not an error: the caller gets an empty optional and can publish a new key.
    if (errno == ENOENT) return std::optional<DataKey>();
    return err("data key file " + path.string() + ": " + os_error_text(errno));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  // The checks use the descriptor already opened, so the file tested is the same file that is
  // read.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return err("data key file " + path.string() + " is not a file owned by this user");
  }
  // Any group or other permission bit (mask 077) leads to a chmod to 0600; a file at 0600 or 0400
  // is left alone.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
    return err("data key file " + path.string() + ": " + os_error_text(errno));
  }
  // One read of up to 128 bytes is enough, since a 32-byte key is 44 Base64 symbols plus a line
  // feed.
  std::string text(128, '\0');
  ssize_t n = ::read(fd.get(), text.data(), text.size());
  if (n < 0) return err("data key file " + path.string() + ": " + os_error_text(errno));
  text.resize(static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  Result<std::string> raw = base64_decode(text);
  OPENSSL_cleanse(text.data(), text.size());
  // A decode failure and a wrong decoded length both end as an absent key and the same error text.
  std::optional<DataKey> key = raw.ok() ? DataKey::from_bytes(raw.value()) : std::nullopt;
  if (raw.ok()) OPENSSL_cleanse(raw.value().data(), raw.value().size());
  if (!key) return err("data key file " + path.string() + " does not hold a key");
  return std::optional<DataKey>(*key);
}

Result<DataKey> publish_key_file(const std::filesystem::path& path, const DataKey& key) {
  std::string tmp =
      (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));  // created 0600
  if (!fd) return err("data key file " + path.string() + ": " + os_error_text(errno));
  std::string text = base64_encode(key.view()) + "\n";
  ssize_t n = ::write(fd.get(), text.data(), text.size());
  // A short write counts as EIO, so the temporary file is never linked while it holds only part of
  // the key.
  int e = n < 0 ? errno : (n != static_cast<ssize_t>(text.size()) ? EIO : 0);
  OPENSSL_cleanse(text.data(), text.size());
  if (e == 0 && ::fsync(fd.get()) != 0) e = errno;
  if (e == 0) e = fd.close();
  // link() never replaces: of two processes publishing at once, exactly one key lands.
  if (e == 0 && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) e = errno;
  ::unlink(tmp.c_str());
  if (e != 0) return err("data key file " + path.string() + ": " + os_error_text(e));
  UniqueFd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Syncing the directory is best effort: if it fails, publishing still succeeds.
  if (dir) (void)::fsync(dir.get());

  // The key is read back, not returned directly, because EEXIST was accepted above: a process that
  // lost the link race must answer the winner's key.
  Result<std::optional<DataKey>> there = read_key_file(path);
  if (!there) return failure_of(there);
  // A file that is gone between the link and this read is reported as ENOENT.
  if (!there.value()) return err("data key file " + path.string() + ": " + os_error_text(ENOENT));
  return *there.value();
}

}  // namespace mk
