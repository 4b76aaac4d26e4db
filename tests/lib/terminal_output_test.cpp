// The terminal-session output shape, driven by a fake echo session: what is written comes back
// as output, in reads cut anywhere, as a real shell's would.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/locked_map.hpp"
#include "lib/output_gate.hpp"
#include "lib/terminal_output.hpp"
#include "support/headless_app.hpp"

namespace mk {
namespace {

// A registry of echo sessions by id, each with its generation and output gate, wired to its
// output as a terminal kind wires its own: current while its gate is open; its entry leaves the
// registry at the end only while it still holds its generation; a session replaced on its id
// has its gate shut as it leaves the map.
struct EchoSession {
  uint64_t generation;
  std::shared_ptr<OutputGate> gate = std::make_shared<OutputGate>();
};
using EchoSessions = LockedMap<std::shared_ptr<EchoSession>>;

class EchoTerminal {
 public:
  EchoTerminal(EventSink& app, EchoSessions& sessions, const std::string& id, uint64_t generation,
               Utf8Stream decoder = Utf8Stream())
      : session_(std::make_shared<EchoSession>(EchoSession{generation})),
        out_(app, "echo", id, decoder, hooks(sessions, id)) {
    sessions.put(id, session_, [](const auto& old) { old->gate->shut(); });
  }
  bool write(std::string_view bytes) { return out_.feed(bytes); }
  void end(Json reason) { out_.close(std::move(reason)); }

 private:
  TerminalOutput::Hooks hooks(EchoSessions& sessions, const std::string& id) {
    TerminalOutput::Hooks h;
    h.while_current = [gate = session_->gate](const std::function<void()>& send) {
      return gate->pass(send);
    };
    h.release = [&sessions, id, generation = session_->generation] {
      sessions.take_if(id, [&](const auto& s) { return s->generation == generation; });
    };
    return h;
  }

  std::shared_ptr<EchoSession> session_;
  TerminalOutput out_;
};

std::vector<std::string> recorded(const test::HeadlessApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.events()) out.push_back(e.name + "=" + e.payload.dump());
  return out;
}

TEST(TerminalOutput, SplitCharactersArriveWholeUnderEachDecodingRuleAndOneCloseEndsIt) {
  const std::vector<std::string> reads = {"a\xE2\x82", "\xAC",     "\xFF",
                                          "b\xF0\x9F", "\x98\x80", "\xE2"};
  struct Case {
    Utf8Stream decoder;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      // The SSH rule: an invalid byte and a cut character left at the end become U+FFFD.
      {Utf8Stream(),
       {R"(echo_data_e="a")", R"(echo_data_e="€")", R"(echo_data_e="�")", R"(echo_data_e="b")",
        R"(echo_data_e="😀")", R"(echo_data_e="�")", R"(echo_close_e="exit_status:0")"}},
      // The local terminal's rule: an invalid byte b becomes U+00bb; a cut tail is dropped.
      {Utf8Stream(InvalidBytes::Latin1, Utf8Stream::Tail::Drop),
       {R"(echo_data_e="a")", R"(echo_data_e="€")", R"(echo_data_e="ÿ")", R"(echo_data_e="b")",
        R"(echo_data_e="😀")", R"(echo_close_e="exit_status:0")"}},
  };
  for (const Case& c : cases) {
    test::HeadlessApp app;
    EchoSessions sessions;
    EchoTerminal t(app, sessions, "e", 1, c.decoder);
    for (const std::string& r : reads) EXPECT_TRUE(t.write(r));
    t.end(Json("exit_status:0"));
    t.end(Json("disconnected"));  // a second end sends nothing
    EXPECT_EQ(recorded(app), c.events);
    EXPECT_FALSE(sessions.contains("e"));  // its own entry went at the end
  }
}

TEST(TerminalOutput, AReplacedSessionSendsNothingAndLeavesTheNewEntryInPlace) {
  test::HeadlessApp app;
  EchoSessions sessions;
  EchoTerminal old(app, sessions, "e", 1);
  EXPECT_TRUE(old.write("one"));
  EchoTerminal now(app, sessions, "e", 2);
  EXPECT_FALSE(old.write("late"));
  old.end(Json("disconnected"));
  EXPECT_TRUE(sessions.contains("e"));  // the old end took nothing that was not its own
  EXPECT_TRUE(now.write("two"));
  now.end(Json("eof"));
  EXPECT_EQ(recorded(app), (std::vector<std::string>{R"(echo_data_e="one")", R"(echo_data_e="two")",
                                                     R"(echo_close_e="eof")"}));
  EXPECT_FALSE(sessions.contains("e"));
}

}  // namespace
}  // namespace mk
