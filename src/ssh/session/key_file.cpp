#include "ssh/session/key_file.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "ssh/session/ppk.hpp"
#include "ssh/session/ssh_wire.hpp"

namespace mk {

namespace {

constexpr std::size_t kMaxKeyFileSize = 1 << 20;
const char* const kEncrypted =
    "The key file is encrypted: passphrase-protected keys are not supported";
const char* const kUnknownFormat =
    "Unknown key file format: expected an OpenSSH, PKCS#8, PKCS#1, SEC1 or PuTTY private key";

std::string os_error_text(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

// Wipes the key text when it goes out of scope.
struct Secret {
  std::string text;
  ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

Result<std::string> read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      OPENSSL_cleanse(data.data(), data.size());
      return err(os_error_text(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxKeyFileSize) {
      ::close(fd);
      OPENSSL_cleanse(data.data(), data.size());
      return err("The key file is too large to be a private key");
    }
  }
  OPENSSL_cleanse(buf, sizeof buf);
  ::close(fd);
  return data;
}

// The base64 body between "-----BEGIN {label}-----" and its END line, or nullopt.
std::optional<std::string_view> pem_body(std::string_view text, std::string_view label) {
  std::string begin = "-----BEGIN " + std::string(label) + "-----";
  std::string end = "-----END " + std::string(label) + "-----";
  auto b = text.find(begin);
  if (b == std::string_view::npos) return std::nullopt;
  b += begin.size();
  auto e = text.find(end, b);
  if (e == std::string_view::npos) return std::nullopt;
  return text.substr(b, e - b);
}

// The cipher name of an openssh-key-v1 block, or nullopt when the block is not one.
std::optional<std::string> openssh_cipher(std::string_view body) {
  auto blob = wire::base64_decode(body);
  if (!blob) return std::nullopt;
  constexpr std::string_view magic("openssh-key-v1", 15);
  if (!std::string_view(*blob).starts_with(magic)) return std::nullopt;
  wire::Reader r(std::string_view(*blob).substr(magic.size()));
  auto cipher = r.string();
  if (!cipher) return std::nullopt;
  std::string name(*cipher);
  OPENSSL_cleanse(blob->data(), blob->size());
  return name;
}

// libssh asks this for a passphrase; there is never one, so it always refuses.
int refuse_passphrase(const char*, char*, size_t, int, int, void*) {
  return -1;
}

Result<SshKeyPtr> import_pem(std::string_view text) {
  Secret copy{std::string(text)};  // libssh wants a NUL-terminated string
  ssh_key raw = nullptr;
  int rc =
      ssh_pki_import_privkey_base64(copy.text.c_str(), nullptr, refuse_passphrase, nullptr, &raw);
  if (rc != SSH_OK || raw == nullptr) {
    return err("The key file could not be read: the key is damaged or of an unsupported type");
  }
  return SshKeyPtr(raw);
}

bool has(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

}  // namespace

Result<SshKeyPtr> load_private_key_text(std::string_view text) {
  if (looks_like_ppk(text)) {
    auto converted = ppk_to_openssh_private_key(text);
    if (!converted) return std::move(converted).take_error();
    Secret pem{std::move(*converted)};
    return import_pem(pem.text);
  }
  if (auto body = pem_body(text, "OPENSSH PRIVATE KEY")) {
    auto cipher = openssh_cipher(*body);
    if (!cipher) return err("The key file is malformed: not a valid OpenSSH private key");
    if (*cipher != "none") return err(kEncrypted);
    return import_pem(text);
  }
  if (has(text, "-----BEGIN ENCRYPTED PRIVATE KEY-----")) return err(kEncrypted);
  for (auto label : {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"}) {
    if (auto body = pem_body(text, label)) {
      // Traditional PEM encryption puts these headers inside the block.
      if (has(*body, "Proc-Type:") && has(*body, "ENCRYPTED")) return err(kEncrypted);
      return import_pem(text);
    }
  }
  if (has(text, "-----BEGIN DSA PRIVATE KEY-----")) {
    return err("Unsupported key type: DSA keys are not supported");
  }
  return err(kUnknownFormat);
}

Result<SshKeyPtr> load_private_key_file(const std::string& path) {
  auto data = read_whole_file(path);
  if (!data) return std::move(data).take_error();
  Secret text{std::move(*data)};
  return load_private_key_text(text.text);
}

}  // namespace mk
