/*
 * Registers the database commands with the dispatcher. Each handler reads its arguments, calls the
 * matching store function and converts the Status or Result into an Answer. Writes go through the
 * wrote helper, which emits kStoreChanged naming what changed, only on success. Deleting a host
 * also calls host_deleted after the row is gone and before the event.
 */
#include "db/db_commands.hpp"

#include "db/ai_config_commands.hpp"
#include "db/backup_commands.hpp"
#include "db/group_commands.hpp"
#include "db/host_commands.hpp"
#include "db/record_json.hpp"
#include "db/tunnel_commands.hpp"

namespace mk {

namespace {

Answer answer(Status s) {
  if (!s) return failure_of(s);
  // A successful Status answers JSON null.
  return OrderedJson(nullptr);
}

template <class T>
Answer answer(Result<T> r) {
  if (!r) return failure_of(r);
  return to_json(r.value());
}

// This overload is more specialised than Result<T>, so it is chosen for lists. Strings go into the
// array as they are; other records go through to_json.
template <class T>
Answer answer(Result<std::vector<T>> r) {
  if (!r) return failure_of(r);
  OrderedJson list = OrderedJson::array();
  list.get_ref<OrderedJson::array_t&>().reserve(r.value().size());
  for (const T& item : r.value()) {
    if constexpr (std::is_same_v<T, std::string>) {
      list.push_back(item);
    } else {
      list.push_back(to_json(item));
    }
  }
  return list;
}

}  // namespace

void register_db_commands(Dispatcher& d, DbState& db, EventSink& events, HostDeleted host_deleted) {
  // Handlers keep this raw pointer, so db must outlive the dispatcher's use of them.
  DbState* s = &db;
  // The answer of a write; once it has succeeded every window hears what changed.
  auto wrote = [e = &events](const char* what, Status status) {
    if (status) e->emit(kStoreChanged, Json{{"what", what}});
    return answer(std::move(status));
  };
  d.add_sync("get_hosts", [s](const Args&) { return answer(get_hosts(*s)); });
  d.add_sync("save_host", [s, wrote](const Args& a) {
    return wrote("hosts", save_host(*s, a.record<Host>("host", read_host)));
  });
  d.add_sync("delete_host", [s, wrote, host_deleted](const Args& a) {
    std::string id = a.text("id");
    Status deleted = delete_host(*s, id);
    // host_deleted may be empty, and it runs only for a successful delete.
    if (deleted && host_deleted) host_deleted(id);
    return wrote("hosts", std::move(deleted));
  });
  d.add_sync("update_host_icon", [s, wrote](const Args& a) {
    // Reading the arguments into locals first fixes the order they are read in, which the
    // arguments of a single call would leave unspecified.
    std::string host_id = a.text("hostId");
    std::string icon = a.text("icon");
    return wrote("hosts", update_host_icon(*s, host_id, icon));
  });
  d.add_sync("get_groups", [s](const Args&) { return answer(get_groups(*s)); });
  d.add_sync("add_group",
             [s, wrote](const Args& a) { return wrote("groups", add_group(*s, a.text("name"))); });
  d.add_sync("delete_group", [s, wrote](const Args& a) {
    return wrote("groups", delete_group(*s, a.text("name")));
  });
  d.add_sync("get_tunnels",
             [s](const Args& a) { return answer(get_tunnels(*s, a.text("hostId"))); });
  d.add_sync("save_tunnel", [s, wrote](const Args& a) {
    return wrote("tunnels", save_tunnel(*s, a.record<Tunnel>("tunnel", read_tunnel)));
  });
  d.add_sync("delete_tunnel", [s, wrote](const Args& a) {
    return wrote("tunnels", delete_tunnel(*s, a.text("id")));
  });
  d.add_sync("get_ai_config", [s](const Args&) { return answer(get_ai_config(*s)); });
  d.add_sync("save_ai_config", [s, wrote](const Args& a) {
    std::string base_url = a.text("baseUrl");
    std::string api_key = a.text("apiKey");
    std::string model = a.text("model");
    return wrote("ai_config", save_ai_config(*s, base_url, api_key, model));
  });
  d.add_sync("get_db_info", [s](const Args&) { return answer(get_db_info(*s)); });
  // export_data changes nothing in the store, so it answers without an event. import_data
  // announces "all".
  d.add_sync("export_data", [s](const Args& a) { return answer(export_data(*s, a.text("path"))); });
  d.add_sync("import_data",
             [s, wrote](const Args& a) { return wrote("all", import_data(*s, a.text("path"))); });
}

}  // namespace mk
