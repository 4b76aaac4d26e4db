#include "ssh/session/shell_reader.hpp"

#include <deque>

namespace mk {

std::optional<std::string> end_reason(const ChannelMsg& m) {
  using K = ChannelMsg::Kind;
  switch (m.kind) {
    case K::Data:
    case K::ExtData:
    case K::ExitSignal:
      return std::nullopt;
    case K::Eof:
      return "eof";
    case K::Close:
      return "close";
    case K::ExitStatus:
      return "exit_status:" + std::to_string(m.status);
    case K::EndOfStream:
      return "disconnected";
  }
  return std::nullopt;
}

TerminalOutput shell_output(AppHandle& app, const std::string& id, std::shared_ptr<OutputGate> gate,
                            std::shared_ptr<SessionMap> sessions, uint64_t generation) {
  TerminalOutput::Hooks hooks;
  hooks.while_current = [gate](const std::function<void()>& send) { return gate->pass(send); };
  hooks.release = [sessions, id, generation] {
    sessions->take_if(id, [&](const SshSessionRef& s) { return s->generation == generation; });
  };
  return TerminalOutput(app, "ssh", id, Utf8Stream(), std::move(hooks));
}

asio::awaitable<void> channel_reader_task(TerminalOutput output, std::shared_ptr<ChannelInbox> rx) {
  // Output held here is output a Ctrl+C waits behind: keep little.
  rx->set_water_marks(64u << 10, 16u << 10);
  rx->count_until_handed_on();
  std::deque<ChannelMsg> batch;
  std::optional<std::string> reason;
  while (!reason) {
    batch.clear();
    if (!co_await rx->next(batch)) {
      reason = "disconnected";
      break;
    }
    std::string run;  // the data messages in a row, fed as one (a flood comes in small packets)
    for (const ChannelMsg& m : batch) {
      if (m.kind == ChannelMsg::Kind::Data || m.kind == ChannelMsg::Kind::ExtData) {
        run += m.bytes;
        continue;
      }
      // While the page is behind, this waits, the inbox fills and the channel stops being read:
      // the server is then held back by its SSH window.
      if (!run.empty()) co_await output.paced_feed(run);
      rx->handed_on(run.size());
      run.clear();
      if ((reason = end_reason(m))) break;
    }
    if (!run.empty() && !reason) co_await output.paced_feed(run);
    rx->handed_on(run.size());
  }
  batch.clear();
  rx.reset();
  output.close(Json(*reason));
}

}  // namespace mk
