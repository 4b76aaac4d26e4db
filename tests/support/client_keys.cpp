/*
 * Creates client key pairs for tests by running the real tools, each call under a fresh numbered
 * name. ssh-keygen makes the OpenSSH, PKCS#8 and PEM keys. openssl makes PKCS#8 ed25519, and its
 * .pub is built by hand. puttygen converts ssh-keygen keys into PPK files. A failing tool records
 * a gtest failure and yields empty paths.
 */
#include "support/client_keys.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <vector>

#include "lib/base64.hpp"
#include "ssh/session/ssh_wire.hpp"
#include "support/files.hpp"
#include "support/run_process.hpp"

namespace mk::test {

namespace fs = std::filesystem;

const char* key_type_name(KeyType type) {
  switch (type) {
    case KeyType::Ed25519:
      return "ed25519";
    case KeyType::Ecdsa:
      return "ecdsa";
    case KeyType::Rsa:
      return "rsa";
  }
  // Reached only for a value outside the enum.
  return "ed25519";
}

std::string ClientKey::public_key_text() const {
  // Keeps the first two whitespace-separated fields, so "ssh-ed25519 AAAA... mk-test" gives
  // "ssh-ed25519 AAAA...".
  std::istringstream in(read_text_file(public_key));
  std::string alg, b64;
  in >> alg >> b64;
  return alg + " " + b64;
}

ClientKey generate_client_key(const fs::path& dir, KeyType type, KeyFormat format,
                              const std::string& passphrase) {
  // Static and atomic so names stay distinct across calls and threads in one process, e.g.
  // client_1_rsa then client_2_ecdsa.
  static std::atomic<int> counter{0};
  std::string base =
      (dir / ("client_" + std::to_string(++counter) + "_" + key_type_name(type))).string();
  ClientKey key{base, base + ".pub"};
  auto fail = [&](const std::string& why) {
    ADD_FAILURE() << "cannot make client key " << base << ": " << why;
    return ClientKey{};
  };

  if (format == KeyFormat::Pkcs8 && type == KeyType::Ed25519) {
    // ssh-keygen writes ed25519 only in its own format: take the PKCS#8 file from openssl.
    std::vector<std::string> gen{"openssl", "genpkey", "-algorithm", "ed25519", "-out", base};
    if (!passphrase.empty()) gen.insert(gen.end(), {"-aes256", "-pass", "pass:" + passphrase});
    if (auto r = run_process(gen); !r.ok()) return fail(r.err);
    ::chmod(base.c_str(), 0600);
    std::vector<std::string> pub{"openssl", "pkey", "-in", base, "-pubout", "-outform", "DER"};
    if (!passphrase.empty()) pub.insert(pub.end(), {"-passin", "pass:" + passphrase});
    auto r = run_process(pub);
    // An ed25519 SubjectPublicKeyInfo in DER ends with the raw 32-byte key, so shorter output
    // cannot hold one.
    if (!r.ok() || r.out.size() < 32) return fail(r.err);
    std::string blob;  // the SSH wire form of the raw 32-byte public key at the DER's end
    wire::put_string(blob, "ssh-ed25519");
    wire::put_string(blob, r.out.substr(r.out.size() - 32));
    write_text_file(key.public_key, "ssh-ed25519 " + base64_encode(blob) + " mk-test\n", 0644);
    return key;
  }
  if (format == KeyFormat::Pem && type == KeyType::Ed25519) {
    return fail("ed25519 keys have no PEM form");
  }
  bool ppk = format == KeyFormat::PpkV2 || format == KeyFormat::PpkV3;
  std::vector<std::string> gen{"ssh-keygen", "-q", "-t", key_type_name(type),  "-C", "mk-test",
                               "-f",         base, "-N", ppk ? "" : passphrase};
  if (type == KeyType::Rsa) gen.insert(gen.end(), {"-b", "2048"});
  if (format == KeyFormat::Pkcs8) gen.insert(gen.end(), {"-m", "PKCS8"});
  if (format == KeyFormat::Pem) gen.insert(gen.end(), {"-m", "PEM"});
  if (auto r = run_process(gen); !r.ok()) return fail(r.err);
  if (!ppk) return key;

  std::string out = base + ".ppk";
  std::vector<std::string> conv{
      "puttygen", base, "-O",          "private",
      "-o",       out,  "--ppk-param", format == KeyFormat::PpkV2 ? "version=2" : "version=3"};
  if (!passphrase.empty()) {
    // puttygen takes the new passphrase from a file, written with mode 0600 and removed
    // afterwards.
    write_text_file(base + ".pass", passphrase + "\n", 0600);
    conv.insert(conv.end(), {"--new-passphrase", base + ".pass"});
  }
  if (auto r = run_process(conv); !r.ok()) return fail(r.err);
  // Drops the intermediate OpenSSH private key; the .pub stays as public_key.
  fs::remove(base);
  fs::remove(base + ".pass");
  key.private_key = out;
  return key;
}

}  // namespace mk::test
