#pragma once
// Shared pieces of the SFTP tests against the loopback sshd: a logged-in session, files in a
// temp folder that the server sees at the same paths, and the progress events of one transfer.
#include <random>

#include "ssh/session_support.hpp"
#include "support/files.hpp"

namespace mk::test {

inline std::string random_bytes(size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// One progress event as a compact text: "type name transferred/total [done] [folder] [files=N]".
inline std::string progress_text(const Json& p) {
  std::string t = p.value("type", "?") + " " + p.value("fileName", "?") + " " +
                  std::to_string(p.value("transferredBytes", 0ull)) + "/" +
                  std::to_string(p.value("totalBytes", 0ull));
  if (p.value("done", false)) t += " done";
  if (p.contains("folder")) t += " folder";
  if (p.contains("totalFiles")) t += " files=" + std::to_string(p["totalFiles"].get<uint64_t>());
  return t;
}

// Transfers send at most one progress event per 100 ms: `got` must be `all` with some of its
// middle events left out (the first and the last are always sent).
inline ::testing::AssertionResult paced_from(const std::vector<std::string>& got,
                                             const std::vector<std::string>& all) {
  if (got.empty() || all.empty() || got.front() != all.front() || got.back() != all.back())
    return ::testing::AssertionFailure() << "first or last event differs";
  size_t at = 0;
  for (const std::string& e : got) {
    while (at < all.size() && all[at] != e) ++at;
    if (at == all.size()) return ::testing::AssertionFailure() << "unexpected event " << e;
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class SftpTest : public SshTest {
 protected:
  // A key login with a shell; the session id.
  std::string login(SshdServer& sshd, const std::string& name) {
    auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
    std::string sid = id(name);
    EXPECT_EQ(connect_trusting(key_config(sshd, sid, key)), "connected");
    return sid;
  }
  // Progress events of session `sid` recorded so far, as texts.
  std::vector<std::string> progress(const std::string& sid) {
    std::vector<std::string> out;
    for (const auto& e : app().events()) {
      if (e.name == "sftp_transfer_progress" && e.payload.value("sessionId", "") == sid)
        out.push_back(progress_text(e.payload));
    }
    return out;
  }
  TempDir files_{"mk-sftp"};
  const std::filesystem::path& dir() const { return files_.path(); }
  std::string at(const std::string& name) const { return (files_.path() / name).string(); }
};

}  // namespace mk::test
