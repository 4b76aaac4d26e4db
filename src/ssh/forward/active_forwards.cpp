#include "ssh/forward/active_forwards.hpp"

namespace mk {

namespace {

// The ports of `map` if its lock is free right now; none when it is held.
template <class Map>
std::vector<uint16_t> ports_if_free(AsyncLocked<Map>& map) {
  auto held = map.try_lock();
  if (!held) return {};
  return forward_ports(**held);
}

void append(OrderedJson& list, const std::string& id, const std::vector<uint16_t>& ports,
            const char* type) {
  for (uint16_t port : ports) {
    OrderedJson info = OrderedJson::object();
    info["id"] = id;
    info["port"] = port;
    info["type"] = type;
    list.push_back(std::move(info));
  }
}

}  // namespace

OrderedJson get_active_forwards(const SshState& state) {
  OrderedJson list = OrderedJson::array();
  for (const auto& [id, session] : state.sessions->snapshot()) {
    append(list, id, ports_if_free(*session->local_forwards), "Local");
    append(list, id, ports_if_free(*session->remote_forwards), "Remote");
  }
  return list;
}

}  // namespace mk
