/*
 * Both remote commands lease a session and run the uname probe first. get_host_resources then runs
 * one resources script, chosen by the name, and parses its output. detect_os reads os-release only
 * when the name alone does not settle the answer.
 */
#include "ssh/monitor/remote_monitor.hpp"

#include "ssh/monitor/linux_resources.hpp"
#include "ssh/monitor/macos_resources.hpp"
#include "ssh/monitor/os_detect.hpp"
#include "ssh/monitor/text_scan.hpp"
#include "ssh/session/on_demand.hpp"

namespace mk {

namespace {

// A probe whose run fails counts as having printed nothing. (No temporaries in co_await
// expressions: GCC 12 temporaries, lib/runtime.hpp.)
asio::awaitable<std::string> probe(const SshSessionRef& session, std::string_view command) {
  // The command is copied into a named string before the co_await, so the awaited expression holds
  // no temporaries.
  const std::string text(command);
  Result<std::string> out = co_await exec_remote_command(session, text);
  if (!out) co_return std::string();
  co_return std::move(out).value();
}

}  // namespace

asio::awaitable<Result<HostResources>> get_host_resources(AppHandle& app, const SshState& state,
                                                          const std::string& id) {
  Result<SessionLease> lease = co_await get_or_connect_session(app, state, id);
  if (!lease) co_return failure_of(lease);
  const SshSessionRef& session = lease->session;
  std::string uname = co_await probe(session, kUnameProbe);
  // Any name without "darwin" takes the Linux script, including the empty name left by a failed
  // probe.
  bool macos = contains(system_name(uname), "darwin");
  std::string script = macos ? macos_resources_script() : std::string(kLinuxResourcesScript);
  Result<std::string> out = co_await exec_remote_command(session, script);
  // Unlike the probes, a failed script run is reported as an error rather than read as empty
  // output.
  if (!out) co_return failure_of(out);
  co_return macos ? read_macos_resources(*out) : parse_linux_resources(*out);
}

asio::awaitable<Result<std::string>> detect_os(AppHandle& app, const SshState& state,
                                               const std::string& id) {
  Result<SessionLease> lease = co_await get_or_connect_session(app, state, id);
  if (!lease) co_return failure_of(lease);
  const SshSessionRef& session = lease->session;
  std::string uname = co_await probe(session, kUnameProbe);
  std::string name = system_name(uname);
  if (auto settled = os_from_system_name(name)) co_return *settled;
  std::string os_release = co_await probe(session, kOsReleaseProbe);
  co_return os_from_release(name, os_release);
}

}  // namespace mk
