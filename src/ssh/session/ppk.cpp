#include "ssh/session/ppk.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <optional>
#include <vector>

#include "ssh/session/openssh_key.hpp"
#include "ssh/session/ssh_wire.hpp"

namespace mk {

namespace {

constexpr std::string_view kMagic = "PuTTY-User-Key-File-";
const char* const kMalformed = "The PuTTY key file is malformed";

struct PpkFile {
  int version = 0;
  std::string algorithm;
  std::string encryption;
  std::string comment;
  std::string public_blob;
  std::string private_blob;
  std::string mac_hex;
};

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// "Name: value" -> {Name, value}
std::optional<std::pair<std::string_view, std::string_view>> header(std::string_view line) {
  auto colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{line.substr(0, colon), line.substr(colon + 2)};
}

Result<PpkFile> parse(std::string_view text) {
  auto lines = split_lines(text);
  std::size_t i = 0;
  PpkFile f;
  auto next_header = [&](std::string_view name) -> std::optional<std::string_view> {
    if (i >= lines.size()) return std::nullopt;
    auto h = header(lines[i]);
    if (!h || h->first != name) return std::nullopt;
    ++i;
    return h->second;
  };
  auto base64_block = [&](std::string_view name) -> std::optional<std::string> {
    auto count = next_header(name);
    if (!count || count->empty() || count->size() > 6) return std::nullopt;
    std::size_t n = 0;
    for (char c : *count) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (i + n > lines.size()) return std::nullopt;
    std::string b64;
    for (std::size_t k = 0; k < n; ++k) b64 += lines[i + k];
    i += n;
    return wire::base64_decode_lines(b64);
  };

  if (lines.empty()) return err(kMalformed);
  auto first = header(lines[0]);
  if (!first || !first->first.starts_with(kMagic)) return err(kMalformed);
  auto version = first->first.substr(kMagic.size());
  if (version == "2") {
    f.version = 2;
  } else if (version == "3") {
    f.version = 3;
  } else {
    return err("Unsupported PuTTY key file version: " + std::string(version));
  }
  f.algorithm = first->second;
  ++i;
  auto enc = next_header("Encryption");
  if (!enc) return err(kMalformed);
  f.encryption = *enc;
  if (f.encryption != "none") {
    return err("The key file is encrypted: passphrase-protected keys are not supported");
  }
  auto comment = next_header("Comment");
  if (!comment) return err(kMalformed);
  f.comment = *comment;
  auto pub = base64_block("Public-Lines");
  if (!pub) return err(kMalformed);
  f.public_blob = std::move(*pub);
  auto priv = base64_block("Private-Lines");
  if (!priv) return err(kMalformed);
  f.private_blob = std::move(*priv);
  auto mac = next_header("Private-MAC");
  if (!mac) return err(kMalformed);
  f.mac_hex = *mac;
  return f;
}

std::optional<std::string> hex_decode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t k = 0; k < hex.size(); k += 2) {
    int hi = nibble(hex[k]), lo = nibble(hex[k + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

// The MAC covers the algorithm, encryption, comment and both blobs as SSH strings.
bool mac_matches(const PpkFile& f) {
  std::string data;
  wire::put_string(data, f.algorithm);
  wire::put_string(data, f.encryption);
  wire::put_string(data, f.comment);
  wire::put_string(data, f.public_blob);
  wire::put_string(data, f.private_blob);

  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (f.version == 2) {
    // Key: SHA-1 of the fixed label followed by the passphrase (empty: no encryption).
    static constexpr std::string_view label = "putty-private-key-file-mac-key";
    unsigned char key[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(label.data()), label.size(), key);
    HMAC(EVP_sha1(), key, sizeof key, reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &mac_len);
  } else {
    // Version 3 without encryption: HMAC-SHA-256 with an empty key.
    static const unsigned char empty_key[1] = {0};
    HMAC(EVP_sha256(), empty_key, 0, reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &mac_len);
  }
  auto expected = hex_decode(f.mac_hex);
  return expected && expected->size() == mac_len &&
         CRYPTO_memcmp(expected->data(), mac, mac_len) == 0;
}

// The algorithm-specific private part of an openssh-key-v1 record, built from the PPK blobs.
Result<std::string> openssh_private_fields(const PpkFile& f) {
  wire::Reader pub(f.public_blob);
  wire::Reader priv(f.private_blob);
  auto name = pub.string();
  if (!name || *name != f.algorithm) return err(kMalformed);
  if (f.algorithm == "ssh-ed25519") {
    auto pk = pub.string();
    auto seed = priv.string();
    if (!pk || !seed || pk->size() != 32 || seed->size() != 32) return err(kMalformed);
    return ed25519_key_fields(*seed, *pk, f.comment);
  }
  std::string out;
  wire::put_string(out, f.algorithm);
  if (f.algorithm == "ssh-rsa") {
    auto e = pub.string(), n = pub.string();
    auto d = priv.string(), p = priv.string(), q = priv.string(), iqmp = priv.string();
    if (!e || !n || !d || !p || !q || !iqmp) return err(kMalformed);
    for (auto part : {*n, *e, *d, *iqmp, *p, *q}) wire::put_string(out, part);
  } else if (f.algorithm.starts_with("ecdsa-sha2-")) {
    auto curve = pub.string(), point = pub.string();
    auto scalar = priv.string();
    if (!curve || !point || !scalar) return err(kMalformed);
    for (auto part : {*curve, *point, *scalar}) wire::put_string(out, part);
  } else {
    return err("Unsupported key type in PuTTY key file: " + f.algorithm);
  }
  wire::put_string(out, f.comment);
  return out;
}

}  // namespace

bool looks_like_ppk(std::string_view text) {
  return text.starts_with(kMagic);
}

Result<std::string> ppk_to_openssh_private_key(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return failure_of(parsed);
  const PpkFile& f = *parsed;
  if (!mac_matches(f)) return err("The PuTTY key file is damaged: its MAC does not match");
  auto fields = openssh_private_fields(f);
  if (!fields) return failure_of(fields);

  std::string pem = openssh_private_key_pem(f.public_blob, *fields);
  OPENSSL_cleanse(fields->data(), fields->size());
  return pem;
}

}  // namespace mk
