#pragma once
// The row form of a stored record. Its record table (src/lib/json_record) gives each member a
// column as well: the column's place in the statements (0, 1, ...), its name and its rule.
//
//   field("keyPath", false, &Host::key_path, optional_of(as_text), column(9, "key_path")),
//
// The same table then drives the statements' column lists, the binding of a record to its
// INSERT OR REPLACE (parameter ?{place + 1}) and the reading of a row (in column order, so the
// first failing column is the first in the statement). Rules: strict (the default) reads by the
// member's type with Statement's failure texts; `lenient` reads a value that is not of that type as
// the member's empty value (columns that older databases gained by migration); `sealed` keeps a
// secret sealed (stored_secret). Every rule binds by the member's type (a flag as 0 or 1).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "db/statement.hpp"
#include "db/stored_secret.hpp"
#include "lib/json_record.hpp"

namespace mk {

// What sealed columns need: the data keys; for a read, what an unopenable value becomes; for a
// write, the value the row holds now (see secret_to_store).
struct RowSecrets {
  const SecretStore* secrets = nullptr;
  SealedUnreadable mode = SealedUnreadable::AsAbsent;
  std::optional<std::string> stored;
};

template <class M>
void bind_member(Statement& st, int param, const M& value) {
  if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    st.bind_optional(param, value);
  } else if constexpr (std::is_same_v<M, std::string>) {
    st.bind_text(param, value);
  } else if constexpr (std::is_same_v<M, bool>) {
    st.bind_int(param, value ? 1 : 0);
  } else {
    static_assert(std::is_same_v<M, uint16_t>, "no column binding for this member type");
    st.bind_int(param, value);
  }
}

// Strict and lenient columns bind by the member's type.
struct BindByType {
  template <class M>
  void bind(Statement& st, int param, const M& value, const RowSecrets&) const {
    bind_member(st, param, value);
  }
};

struct StrictColumn : BindByType {
  template <class M, class R>
  M read(const Statement& row, int i, const RowSecrets&, const R&) const {
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
      return row.optional_text(i);
    } else if constexpr (std::is_same_v<M, std::string>) {
      return row.text(i);
    } else {
      static_assert(std::is_same_v<M, uint16_t>, "no strict column rule for this member type");
      return row.u16(i);
    }
  }
};

struct LenientColumn : BindByType {
  template <class M, class R>
  M read(const Statement& row, int i, const RowSecrets&, const R&) const {
    if constexpr (std::is_same_v<M, std::string>) {
      return row.text_if_readable(i).value_or("");
    } else {
      static_assert(std::is_same_v<M, bool>, "no lenient column rule for this member type");
      return row.integer_if_readable(i).value_or(0) != 0;
    }
  }
};

// A secret in an optional text column of the record whose id member is `record_id` (read
// before it: the failure and the log line name the record).
template <class R>
struct SealedColumn {
  std::string_view purpose;
  std::string R::*record_id;

  template <class M>
  M read(const Statement& row, int i, const RowSecrets& s, const R& record) const {
    return open_secret(*s.secrets, row.optional_text(i), purpose, record.*record_id, i, s.mode);
  }
  template <class M>
  void bind(Statement& st, int param, const M& value, const RowSecrets& s) const {
    st.bind_optional(param, secret_to_store(*s.secrets, value, s.stored, purpose));
  }
};

inline constexpr LenientColumn lenient{};
template <class R>
constexpr SealedColumn<R> sealed(std::string_view purpose, std::string R::*record_id) {
  return {purpose, record_id};
}

template <class Rule>
struct Column {
  int place;
  std::string_view name;
  Rule rule;
};

template <class Rule = StrictColumn>
constexpr Column<Rule> column(int place, std::string_view name, Rule rule = {}) {
  return {place, name, rule};
}

// A record member with a column.
template <class R, class M, class Form, class Rule>
struct StoredField : Field<R, M, Form> {
  Column<Rule> column;
};

template <class R, class M, class Form, class Rule>
constexpr StoredField<R, M, Form, Rule> field(std::string_view key, bool required, M R::*member,
                                              Form form, Column<Rule> column) {
  return {{key, required, member, form}, column};
}

// True when the places are 0 to N-1, each once (for a static_assert beside the table).
template <class R, class... Fields>
constexpr bool places_are_complete(const Record<R, Fields...>& table) {
  constexpr int n = sizeof...(Fields);
  for (int place = 0; place < n; ++place) {
    int seen = std::apply([place](const auto&... f) { return ((f.column.place == place) + ...); },
                          table.fields);
    if (seen != 1) return false;
  }
  return true;
}

// Calls f(field) for every field of the table, in the order of their places.
template <class R, class... Fields, class F>
void for_each_column(const Record<R, Fields...>& table, F&& f) {
  for (int place = 0; place < static_cast<int>(sizeof...(Fields)); ++place) {
    std::apply(
        [&](const auto&... field) { ((field.column.place == place ? f(field) : void()), ...); },
        table.fields);
  }
}

// "a, b, c": the column names in statement order.
template <class R, class... Fields>
std::string column_list(const Record<R, Fields...>& table) {
  std::string out;
  for_each_column(table, [&](const auto& field) {
    if (!out.empty()) out += ", ";
    out += field.column.name;
  });
  return out;
}

template <class R, class... Fields>
std::string select_sql(const Record<R, Fields...>& table, std::string_view from) {
  return "SELECT " + column_list(table) + " FROM " + std::string(from);
}

template <class R, class... Fields>
std::string replace_sql(const Record<R, Fields...>& table, std::string_view into) {
  std::string values;
  for (size_t i = 1; i <= sizeof...(Fields); ++i) {
    values += (i > 1 ? ", ?" : "?") + std::to_string(i);
  }
  return "INSERT OR REPLACE INTO " + std::string(into) + " (" + column_list(table) + ") VALUES (" +
         values + ")";
}

// The record in the current row of a statement from select_sql. Throws DbError.
template <class R, class... Fields>
R read_row(const Statement& row, const Record<R, Fields...>& table, const RowSecrets& s = {}) {
  R out{};
  for_each_column(table, [&](const auto& field) {
    using M = std::remove_cvref_t<decltype(out.*field.member)>;
    out.*field.member = field.column.rule.template read<M>(row, field.column.place, s, out);
  });
  return out;
}

// Binds every member of `value` to a statement from replace_sql. Throws DbError.
template <class R, class... Fields>
void bind_row(Statement& st, const R& value, const Record<R, Fields...>& table,
              const RowSecrets& s = {}) {
  std::apply(
      [&](const auto&... f) {
        (f.column.rule.bind(st, f.column.place + 1, value.*f.member, s), ...);
      },
      table.fields);
}

}  // namespace mk
