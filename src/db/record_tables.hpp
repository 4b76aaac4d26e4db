#pragma once
// The tables of the records kept as rows: each drives the record's JSON form (record_json) and
// its row form (host_rows, tunnel_rows). The statements list the columns by place, which is the
// declared order but for the host's key_path (last).
#include "db/records.hpp"
#include "db/row_form.hpp"
#include "lib/json_record.hpp"

namespace mk {

// clang-format off
inline constexpr auto kHost = record<Host>("struct Host", 10,
    field("id",       true,  &Host::id,       as_text,              column(0, "id")),
    field("label",    true,  &Host::label,    as_text,              column(1, "label")),
    field("address",  true,  &Host::address,  as_text,              column(2, "address")),
    field("port",     true,  &Host::port,     as_u16,               column(3, "port")),
    field("username", true,  &Host::username, as_text,              column(4, "username")),
    field("method",   false, &Host::method,   optional_of(as_text), column(5, "method")),
    field("password", false, &Host::password, optional_of(as_text),
          column(6, "password", sealed(kHostPasswordPurpose, &Host::id))),
    field("keyPath",  false, &Host::key_path, optional_of(as_text), column(9, "key_path")),
    field("group",    false, &Host::group,    optional_of(as_text), column(7, "group_name")),
    field("icon",     false, &Host::icon,     optional_of(as_text), column(8, "icon")));

// auto_start and label were added by migrations: what an older row holds there reads leniently.
inline constexpr auto kTunnel = record<Tunnel>("struct Tunnel", 6,
    field("id",         true,  &Tunnel::id,         as_text, column(0, "id")),
    field("host_id",    true,  &Tunnel::host_id,    as_text, column(1, "host_id")),
    field("local_port", true,  &Tunnel::local_port, as_u16,  column(2, "local_port")),
    field("dest_host",  true,  &Tunnel::dest_host,  as_text, column(3, "dest_host")),
    field("dest_port",  true,  &Tunnel::dest_port,  as_u16,  column(4, "dest_port")),
    field("direction",  true,  &Tunnel::direction,  as_text, column(5, "direction")),
    field("auto_start", false, &Tunnel::auto_start, as_bool, column(6, "auto_start", lenient)),
    field("label",      false, &Tunnel::label,      as_text, column(7, "label", lenient)));
// clang-format on

static_assert(places_are_complete(kHost) && places_are_complete(kTunnel));

}  // namespace mk
