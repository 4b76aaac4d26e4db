#pragma once
// The liveness probe of a connection: the global request "keepalive@openssh.com" with
// want-reply; any answer, success or failure, shows the peer is alive.
//
// libssh 0.10 sends it with ssh_send_keepalive, which drops the answer: the request stays in
// libssh's single slot for global requests until a later global-request call collects its
// reply, and a request sent meanwhile would take that reply for its own. So other global
// requests wait until the probe's reply is collected. Two calls collect without a request of
// their own while something is pending: a keepalive (which sends a new probe when nothing is)
// and a forward cancellation (which sends a real cancel-tcpip-forward when nothing is, a fault
// to strict servers); neither tells which case it met. The received-packet count does: a call
// during which no packet came in cannot have taken the reply. Once a probe is known to be
// pending only the cancellation's collecting path is used.
#include <cstdint>

namespace mk {

class KeepaliveProbe {
 public:
  // The libssh calls the probe makes, on the connection's own thread.
  struct Wire {
    virtual ~Wire() = default;
    // ssh_send_keepalive: sends a probe when no global request is pending, else only looks for
    // the pending one's reply (and collects it).
    virtual void keepalive() = 0;
    // Collects the reply of the pending request (never sends while one is pending); false while
    // it has not come.
    virtual bool collect() = 0;
    // Packets received so far.
    virtual uint64_t packets_in() = 0;
  };

  // A probe is due (no other global request runs): sends one unless one is known to be pending.
  void probe(Wire& w);
  // Every loop round: collects a pending probe's reply; `others_wait`: a global request waits
  // for the slot, so an uncertain probe is settled now rather than at the next probe.
  void step(Wire& w, bool others_wait);
  // True while other global requests must wait.
  bool busy() const { return state_ != State::Idle; }

 private:
  enum class State {
    Idle,     // nothing of ours is pending
    Unsure,   // a probe went out, and its reply may have been collected already
    Pending,  // a probe's reply is still to be collected
  };
  // True when no packet came in during the call.
  bool quiet_keepalive(Wire& w);
  void settle(Wire& w);

  State state_ = State::Idle;
};

}  // namespace mk
