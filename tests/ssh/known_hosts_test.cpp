// known_hosts.json: its exact layout, all-or-nothing reading, saves that never lose entries,
// the host-key decision, and fingerprints checked against ssh-keygen on a live server's key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "ssh/session/fingerprint.hpp"
#include "ssh/session/known_hosts.hpp"
#include "ssh/session/ssh_wire.hpp"
#include "support/blocking_ssh.hpp"
#include "support/files.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {
namespace {

namespace fs = std::filesystem;

// Two distinct records reused below; the tests show that any string content is accepted in both
// fields.
const KnownHostRecord kRecA{"SHA256:aaaa", "ssh-ed25519 AAAAC3Nza"};
const KnownHostRecord kRecB{"SHA256:bbbb", "ecdsa-sha2-nistp256 AAAAE2Vj"};

TEST(KnownHostsFile, LayoutIsPrettyTwoSpacesWithoutFinalNewline) {
  // The second host id holds a double quote, so rendering must escape it as \" inside the key.
  // Parsing must then restore the same id.
  KnownHostsMap map{{"example.com:22", kRecA}, {"h\"x:2222", kRecB}};
  EXPECT_EQ(render_known_hosts(map),
            "{\n"
            "  \"example.com:22\": {\n"
            "    \"fingerprint_sha256\": \"SHA256:aaaa\",\n"
            "    \"public_key_openssh\": \"ssh-ed25519 AAAAC3Nza\"\n"
            "  },\n"
            "  \"h\\\"x:2222\": {\n"
            "    \"fingerprint_sha256\": \"SHA256:bbbb\",\n"
            "    \"public_key_openssh\": \"ecdsa-sha2-nistp256 AAAAE2Vj\"\n"
            "  }\n"
            "}");
  // The rendered text must parse back into a map equal to the one that produced it.
  auto back = parse_known_hosts(render_known_hosts(map));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, map);
}

TEST(KnownHostsFile, ReadingIsAllOrNothing) {
  // A complete, well-formed record shared by the readable cases that need one.
  const std::string rec = R"({"fingerprint_sha256":"SHA256:aaaa","public_key_openssh":"k"})";
  struct Case {
    std::string text;
    bool readable;
  };
  // Leading whitespace, a trailing newline and unknown extra members, even nested ones, are all
  // accepted. A byte-order mark, trailing text, a top-level array, a missing, wrongly typed, null
  // or repeated record member, a malformed byte sequence in a value, a bare string in place of a
  // record, and empty text all make the whole file unreadable.
  const Case cases[] = {
      {"{}", true},
      {" \t\r\n{\"h:1\": " + rec + "}\n", true},
      {R"({"h:1":{"fingerprint_sha256":"f","public_key_openssh":"k","extra":[1,{"a":null}]}})",
       true},
      {"\xEF\xBB\xBF{}", false},                         // byte-order mark
      {"{} x", false},                                   // trailing text
      {"[]", false},                                     // not an object
      {R"({"h:1":{"fingerprint_sha256":"f"}})", false},  // a member missing
      {R"({"h:1":{"fingerprint_sha256":1,"public_key_openssh":"k"}})", false},
      {R"({"h:1":{"fingerprint_sha256":"f","public_key_openssh":null}})", false},
      {R"({"h:1":{"fingerprint_sha256":"f","fingerprint_sha256":"g","public_key_openssh":"k"}})",
       false},
      {"{\"h:1\":{\"fingerprint_sha256\":\"\xC3\x28\",\"public_key_openssh\":\"k\"}}", false},
      {R"({"h:1":"SHA256:aaaa"})", false},
      {"", false},
  };
  // Only ok() is checked, so a rejected file yields no partial map to inspect.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_known_hosts(c.text).ok(), c.readable) << c.text;
  }
  // A host id written twice keeps the later record.
  auto twice = parse_known_hosts(R"({"h:1":{"fingerprint_sha256":"old","public_key_openssh":"k"},)"
                                 R"("h:1":{"fingerprint_sha256":"new","public_key_openssh":"k"}})");
  // A repeated top-level host id is tolerated, unlike a repeated member inside one record.
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->at("h:1").fingerprint_sha256, "new");
}

TEST(KnownHostsFile, SaveCreatesFoldersAndMergesWithDisk) {
  TempDir dir;
  // Two missing folder levels, so saving has to create each parent in turn.
  fs::path path = dir / "a" / "b" / "known_hosts.json";
  // A file that does not exist loads as an empty map rather than failing.
  EXPECT_TRUE(load_known_hosts(path).empty());
  ASSERT_TRUE(save_known_host(path, "one:22", kRecA).ok());
  // A second connection that loaded the file before "one" was saved still keeps it.
  ASSERT_TRUE(save_known_host(path, "two:22", kRecB).ok());
  // The second save re-reads the disk before writing, so the record from the first save survives.
  EXPECT_EQ(load_known_hosts(path), (KnownHostsMap{{"one:22", kRecA}, {"two:22", kRecB}}));
  // The bytes on disk are exactly the canonical rendering of what they load as.
  EXPECT_EQ(read_text_file(path), render_known_hosts(load_known_hosts(path)));

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permissions: 0600 for the file
  // and 0700 for its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only the file itself is left behind: no temp files.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(KnownHostsFile, ConcurrentSavesKeepEveryEntry) {
  TempDir dir;
  fs::path path = dir / "known_hosts.json";
  std::vector<std::thread> savers;
  // 16 threads each save their own host id 5 times, 80 overlapping saves in all.
  for (int i = 0; i < 16; ++i) {
    savers.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        KnownHostRecord rec{"SHA256:" + std::to_string(i), "ssh-ed25519 k" + std::to_string(i)};
        EXPECT_TRUE(save_known_host(path, "host" + std::to_string(i) + ":22", rec).ok());
      }
    });
  }
  for (auto& t : savers) t.join();
  auto map = load_known_hosts(path);
  // Exactly 16 entries shows that no save was lost and that repeated saves of one id never add
  // duplicates.
  ASSERT_EQ(map.size(), 16u);
  EXPECT_EQ(map.at("host7:22").fingerprint_sha256, "SHA256:7");
}

// A file that cannot be used is kept aside under "known_hosts.json.bad-<stamp>", never
// overwritten; a symbolic link is moved aside too and its target is left alone.
TEST(KnownHostsFile, UnusableFileIsMovedAside) {
  // Three unusable starting points: truncated JSON, JSON behind a byte-order mark, and a tag that
  // selects the symbolic-link setup.
  for (const std::string& old :
       {std::string("{\"h:1\": {"), std::string("\xEF\xBB\xBF{}"), std::string("symlink")}) {
    TempDir dir;
    fs::path path = dir / "known_hosts.json";
    fs::path victim = dir / "victim";
    if (old == "symlink") {
      write_text_file(victim, "precious");
      fs::create_symlink(victim, path);
    } else {
      write_text_file(path, old);
    }
    // Saving still succeeds, and the new file holds only the new entry; nothing is carried over
    // from the unreadable one.
    ASSERT_TRUE(save_known_host(path, "new:22", kRecA).ok()) << old;
    EXPECT_EQ(load_known_hosts(path), (KnownHostsMap{{"new:22", kRecA}}));
    // The new file is a regular file at the path, not a write through the old link.
    EXPECT_FALSE(fs::is_symlink(path));

    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().starts_with("known_hosts.json.bad-")) aside.push_back(e);
    }
    // Exactly one file with the ".bad-" prefix must appear for each case.
    ASSERT_EQ(aside.size(), 1u) << old;
    if (old == "symlink") {
      // The link itself is what was moved aside, and the file it pointed to still reads
      // "precious".
      EXPECT_TRUE(fs::is_symlink(aside[0]));
      EXPECT_EQ(read_text_file(victim), "precious");
    } else {
      EXPECT_EQ(read_text_file(aside[0]), old);
    }
  }
}

TEST(HostKeyCheck, DecidesFromTheRememberedFingerprint) {
  // 50 characters: the 7-character "SHA256:" prefix plus 43 base64 characters.
  const std::string fp = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
  KnownHostsMap known{{"example.com:22", {fp, "ssh-ed25519 AAAA"}}};
  struct Case {
    std::string id, presented;
    HostKeyDecision decision;
  };
  // Fingerprints are compared as exact strings, so a trailing "=" or a changed letter case is a
  // mismatch. Host ids are matched case-sensitively and including the port, so a different id is
  // Unknown rather than Mismatch.
  const Case cases[] = {
      {"example.com:22", fp, HostKeyDecision::Accept},
      {"example.com:22", fp + "=", HostKeyDecision::Mismatch},
      {"example.com:22", "SHA256:47deqpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",
       HostKeyDecision::Mismatch},
      {"Example.com:22", fp, HostKeyDecision::Unknown},
      {"example.com:2222", fp, HostKeyDecision::Unknown},
  };
  for (const auto& c : cases) {
    auto v = check_known_host(known, c.id, c.presented);
    EXPECT_EQ(v.decision, c.decision) << c.id << " " << c.presented;
    // Only a mismatch carries text, naming the id, the remembered fingerprint and the presented
    // one. Accept and Unknown leave it empty.
    if (c.decision == HostKeyDecision::Mismatch) {
      EXPECT_EQ(v.failure_text,
                "Host key mismatch for example.com:22 (known=" + fp + ", got=" + c.presented + ")");
    } else {
      EXPECT_EQ(v.failure_text, "");
    }
  }
  // The id is host, colon, port with no brackets, so "::1" on port 22 becomes "::1:22".
  EXPECT_EQ(known_host_id("::1", 22), "::1:22");
}

// The key a live server presents gives the fingerprint, type name and key text ssh-keygen gives
// for the server's own .pub file.
TEST(HostKeyFingerprint, MatchesSshKeygenForEachKeyType) {
  // Each key type gets its own server, started with that host key.
  for (auto type : {KeyType::Ed25519, KeyType::Ecdsa, KeyType::Rsa}) {
    SCOPED_TRACE(key_type_name(type));
    SshdServer sshd({.host_key = type});
    MK_SKIP_WITHOUT_SSHD(sshd);
    auto session = blocking_connect(sshd, sshd.key_user());
    ASSERT_TRUE(session.ok()) << session.error();
    // The host key in SSH wire form, taken from the connected session.
    auto blob = server_host_key_blob(session->get());
    ASSERT_TRUE(blob.ok()) << blob.error();
    auto fp = fingerprint_sha256(*blob);
    // A SHA-256 digest is 32 bytes; unpadded base64 turns it into 43 characters, and the
    // 7-character prefix brings the total to 50.
    EXPECT_EQ(fp.size(), 50u);
    EXPECT_EQ(fp, sshd.host_key_fingerprint());
    EXPECT_EQ(openssh_public_key_text(*blob), sshd.host_key_text());
    EXPECT_EQ(key_type_label(*blob), sshd.host_key_type());
    EXPECT_FALSE(sshd.host_key_type().empty());
  }
}

// Key types no test server here presents, and blobs whose type has no name: never a guess.
TEST(HostKeyFingerprint, KeyTypeLabelNamesOnlyKnownAlgorithms) {
  const std::pair<std::string, std::string> cases[] = {
      {"ssh-dss", "DSA"},
      {"ecdsa-sha2-nistp384", "ECDSA"},
      {"ecdsa-sha2-nistp521", "ECDSA"},
      {"sk-ecdsa-sha2-nistp256@openssh.com", "ECDSA-SK"},
      {"sk-ssh-ed25519@openssh.com", "ED25519-SK"},
      {"ssh-ed25519-cert-v01@openssh.com", ""},
      {"ssh-ed448", ""},
      {"SSH-ED25519", ""},
      {std::string("ssh-ed25519\0", 12), ""},
      {"", ""},
  };
  // Each blob is the algorithm name as an SSH wire string followed by 32 filler bytes, so the
  // label can depend only on that leading name.
  for (const auto& [algorithm, label] : cases) {
    std::string blob;
    // An SSH wire string is a 4-byte big-endian length followed by that many bytes.
    wire::put_string(blob, algorithm);
    blob += std::string(32, 'k');
    EXPECT_EQ(key_type_label(blob), label) << algorithm;
  }
  // A length that runs past the end, and no blob at all.
  EXPECT_EQ(key_type_label(std::string("\0\0\0\x20ssh-ed25519", 15)), "");
  EXPECT_EQ(key_type_label(""), "");
}

}  // namespace
}  // namespace mk::test
