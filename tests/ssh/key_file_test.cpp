// Private-key files: every accepted form loads the right key (the public half libssh derives
// equals the one ssh-keygen/openssl wrote), and refused forms give their texts without a prompt
// (the tests run without a terminal: a prompt would hang or fail them).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ssh/session/fingerprint.hpp"
#include "ssh/session/key_file.hpp"
#include "support/blocking_ssh.hpp"
#include "support/client_keys.hpp"
#include "support/files.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {
namespace {

const std::string kEncryptedText =
    "The key file is encrypted: passphrase-protected keys are not supported";

// "alg base64" of the public half of a loaded private key.
std::string derived_public_text(ssh_key key) {
  ssh_key pub_raw = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(key, &pub_raw) != SSH_OK) return "export failed";
  SshKeyPtr pub(pub_raw);
  auto blob = public_key_blob(pub.get());
  return blob ? openssh_public_key_text(*blob) : blob.error();
}

class KeyFiles : public ::testing::Test {
 protected:
  ClientKey make(KeyType type, KeyFormat format, const std::string& passphrase = {}) {
    return generate_client_key(dir_.path(), type, format, passphrase);
  }
  TempDir dir_;
};

// Loads each form and signs in with it (plain blocking libssh) against the test sshd.
TEST(KeyFileLogin, EveryFormSignsIn) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  const std::pair<KeyType, KeyFormat> cases[] = {
      {KeyType::Rsa, KeyFormat::OpenSsh},   {KeyType::Ed25519, KeyFormat::Pkcs8},
      {KeyType::Ecdsa, KeyFormat::Pkcs8},   {KeyType::Rsa, KeyFormat::Pem},
      {KeyType::Ecdsa, KeyFormat::Pem},     {KeyType::Rsa, KeyFormat::PpkV2},
      {KeyType::Ed25519, KeyFormat::PpkV3}, {KeyType::Ecdsa, KeyFormat::PpkV3},
  };
  for (const auto& [type, format] : cases) {
    auto key = sshd.make_client_key(type, format);
    SCOPED_TRACE(key.private_key.string());
    auto loaded = load_private_key_file(key.private_key.string());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    auto session = blocking_connect(sshd, sshd.key_user());
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_TRUE(blocking_auth_with_key(session->get(), loaded->get()))
        << ssh_get_error(session->get()) << "\n"
        << sshd.log();
  }
}

struct FormatCase {
  const char* name;
  KeyType type;
  KeyFormat format;
  const char* first_line;
};

TEST_F(KeyFiles, EveryUnencryptedFormatLoadsItsKey) {
  const FormatCase cases[] = {
      {"openssh ed25519", KeyType::Ed25519, KeyFormat::OpenSsh, "-----BEGIN OPENSSH PRIVATE KEY"},
      {"openssh ecdsa", KeyType::Ecdsa, KeyFormat::OpenSsh, "-----BEGIN OPENSSH PRIVATE KEY"},
      {"openssh rsa", KeyType::Rsa, KeyFormat::OpenSsh, "-----BEGIN OPENSSH PRIVATE KEY"},
      {"pkcs8 ed25519", KeyType::Ed25519, KeyFormat::Pkcs8, "-----BEGIN PRIVATE KEY"},
      {"pkcs8 ecdsa", KeyType::Ecdsa, KeyFormat::Pkcs8, "-----BEGIN PRIVATE KEY"},
      {"pkcs8 rsa", KeyType::Rsa, KeyFormat::Pkcs8, "-----BEGIN PRIVATE KEY"},
      {"pkcs1 rsa", KeyType::Rsa, KeyFormat::Pem, "-----BEGIN RSA PRIVATE KEY"},
      {"sec1 ecdsa", KeyType::Ecdsa, KeyFormat::Pem, "-----BEGIN EC PRIVATE KEY"},
      {"ppk2 ed25519", KeyType::Ed25519, KeyFormat::PpkV2, "PuTTY-User-Key-File-2: ssh-ed25519"},
      {"ppk2 ecdsa", KeyType::Ecdsa, KeyFormat::PpkV2, "PuTTY-User-Key-File-2: ecdsa-sha2"},
      {"ppk2 rsa", KeyType::Rsa, KeyFormat::PpkV2, "PuTTY-User-Key-File-2: ssh-rsa"},
      {"ppk3 ed25519", KeyType::Ed25519, KeyFormat::PpkV3, "PuTTY-User-Key-File-3: ssh-ed25519"},
      {"ppk3 ecdsa", KeyType::Ecdsa, KeyFormat::PpkV3, "PuTTY-User-Key-File-3: ecdsa-sha2"},
      {"ppk3 rsa", KeyType::Rsa, KeyFormat::PpkV3, "PuTTY-User-Key-File-3: ssh-rsa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = make(c.type, c.format);
    ASSERT_TRUE(read_text_file(key.private_key).starts_with(c.first_line));
    auto loaded = load_private_key_file(key.private_key.string());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(derived_public_text(loaded->get()), key.public_key_text());
  }
}

TEST_F(KeyFiles, EncryptedFormsAreRefusedWithoutPrompt) {
  const FormatCase cases[] = {
      {"openssh", KeyType::Ed25519, KeyFormat::OpenSsh, ""},
      {"pkcs8", KeyType::Rsa, KeyFormat::Pkcs8, ""},
      {"pkcs8 ed25519", KeyType::Ed25519, KeyFormat::Pkcs8, ""},
      {"pkcs1 (Proc-Type)", KeyType::Rsa, KeyFormat::Pem, ""},
      {"sec1 (Proc-Type)", KeyType::Ecdsa, KeyFormat::Pem, ""},
      {"ppk2", KeyType::Ed25519, KeyFormat::PpkV2, ""},
      {"ppk3", KeyType::Ed25519, KeyFormat::PpkV3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = make(c.type, c.format, "s3cret phrase");
    auto loaded = load_private_key_file(key.private_key.string());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), kEncryptedText);
  }
}

TEST_F(KeyFiles, UnreadableAndUnknownFilesGiveTheirTexts) {
  TempDir dir;
  write_text_file(dir / "junk", "not a key at all\n");
  write_text_file(dir / "empty", "");
  write_text_file(dir / "huge", "");
  ASSERT_EQ(::truncate((dir / "huge").c_str(), (1 << 20) + 1), 0);
  // A FIFO would hold the connecting thread until some writer came; a device may never end.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "missing").string(), "No such file or directory (os error 2)"},
      {dir.path().string(), "Is a directory (os error 21)"},
      {(dir / "fifo").string(), "The key file is not a regular file"},
      {"/dev/zero", "The key file is not a regular file"},
      {(dir / "huge").string(), "The key file is too large to be a private key"},
      {(dir / "junk").string(),
       "Unknown key file format: expected an OpenSSH, PKCS#8, PKCS#1, SEC1 or PuTTY private key"},
      {(dir / "empty").string(),
       "Unknown key file format: expected an OpenSSH, PKCS#8, PKCS#1, SEC1 or PuTTY private key"},
  };
  for (const auto& [path, text] : cases) {
    auto loaded = load_private_key_file(path);
    ASSERT_FALSE(loaded.ok()) << path;
    EXPECT_EQ(loaded.error(), text);
  }
}

// Any change to the protected fields of a PPK file, or to its MAC, is caught.
TEST_F(KeyFiles, TamperedPpkIsRefused) {
  for (auto format : {KeyFormat::PpkV2, KeyFormat::PpkV3}) {
    auto key = make(KeyType::Ed25519, format);
    const std::string text = read_text_file(key.private_key);
    auto mac_at = text.find("Private-MAC: ") + 13;

    std::string bad_mac = text;
    bad_mac[mac_at] = bad_mac[mac_at] == '0' ? '1' : '0';
    std::string bad_comment = text;
    bad_comment.replace(bad_comment.find("Comment: mk-test"), 16, "Comment: mk-tesT");

    for (const auto& tampered : {bad_mac, bad_comment}) {
      auto loaded = load_private_key_text(tampered);
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error(), "The PuTTY key file is damaged: its MAC does not match");
    }
    EXPECT_TRUE(load_private_key_text(text).ok());
  }
}

}  // namespace
}  // namespace mk::test
