/*
 * Stores and looks up the data key in the Secret Service through libsecret; a stub build reports
 * no keyring and fails every call. Each libsecret call is asynchronous. run_with_limit drives it
 * on a private main context pushed as the thread default, with a timer that cancels the call first
 * and gives up one period later. The finish callbacks fill a heap Pending record, which
 * free_pending releases only once the call has answered. keyring_reachable asks the bus daemon
 * whether the Secret Service name has an owner, without starting it.
 */
#include "lib/crypto_keyring.hpp"

#include <cstdlib>

#ifdef MK_HAVE_LIBSECRET
#include <gio/gio.h>
#include <libsecret/secret.h>
#endif

namespace mk {

#ifndef MK_HAVE_LIBSECRET

bool keyring_reachable() {
  return false;
}
Result<std::optional<std::string>> keyring_lookup(std::string_view, std::chrono::milliseconds) {
  return err("no keyring support");
}
Status keyring_store(std::string_view, std::string_view, std::chrono::milliseconds) {
  return err("no keyring support");
}

#else

namespace {

// Items are matched by the schema name plus the single `database` string attribute; the nullptr
// entry ends the attribute list.
const SecretSchema* data_key_schema() {
  static const SecretSchema schema = {
      "dev.mirelkovan.app.DataKey",
      SECRET_SCHEMA_NONE,
      {{"database", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

// One asynchronous libsecret call run on a private main context until it answers or its time
// runs out (then it is cancelled). The state lives on the heap: if the call never answers even
// after cancelling, it is left behind rather than freed under a pending callback.
struct Pending {
  // Set by the finish callback; the wait loop ends on it.
  bool done = false;
  // Set by the timer on its second firing, when even the cancelled call has not answered.
  bool gave_up = false;
  gchar* value = nullptr;
  gboolean stored = FALSE;
  GError* error = nullptr;
  // Handed to the libsecret call; the timer cancels it on its first firing.
  GCancellable* cancel = g_cancellable_new();
};

template <class Start>
Pending* run_with_limit(Start start, std::chrono::milliseconds limit) {
  GMainContext* ctx = g_main_context_new();
  // Because the context is pushed as the thread default, libsecret dispatches its callback here,
  // and only the loop below iterates this context.
  g_main_context_push_thread_default(ctx);
  auto* p = new Pending;
  start(p);
  // With a limit of 2000 ms, the call is cancelled at 2 s; if it has still not answered at 4 s,
  // the wait ends with gave_up set.
  GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        auto* q = static_cast<Pending*>(data);
        if (g_cancellable_is_cancelled(q->cancel)) {
          q->gave_up = true;
          return G_SOURCE_REMOVE;
        }
        g_cancellable_cancel(q->cancel);
        return G_SOURCE_CONTINUE;  // one more period for the cancelled call to answer
      },
      p, nullptr);
  g_source_attach(timer, ctx);
  while (!p->done && !p->gave_up) g_main_context_iteration(ctx, TRUE);
  // The timer is destroyed so it cannot fire again with `p` once the wait is over.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_main_context_pop_thread_default(ctx);
  // The context is released only when the call has answered; an outstanding call would still
  // dispatch its callback to it.
  if (p->done) g_main_context_unref(ctx);
  return p;
}

std::string take_error(Pending* p, const char* fallback) {
  // A time-out takes priority over any error text. Otherwise the text is the GError message, or
  // the fallback when the call answered without one.
  std::string text = p->gave_up ? "keyring did not answer in time"
                     : p->error ? p->error->message
                                : fallback;
  return text;
}

void free_pending(Pending* p) {
  // libsecret caches its service object on the context it was made in, which is never
  // iterated again; let it go.
  if (p->done) secret_service_disconnect();
  // An unanswered record stays allocated because the libsecret callback may still write into it.
  if (!p->done) return;  // still referenced by a pending call
  if (p->value) secret_password_free(p->value);
  if (p->error) g_error_free(p->error);
  g_object_unref(p->cancel);
  delete p;
}

}  // namespace

bool keyring_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An unset or empty bus address counts as unreachable before any connection is tried.
  if (address == nullptr || *address == '\0') return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // NO_AUTO_START keeps the query from activating a Secret Service that is not already running,
  // and the 1000 ms timeout bounds the call.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
  bool owned = false;
  if (reply) {
    gboolean b = FALSE;
    g_variant_get(reply, "(b)", &b);
    owned = b;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return owned;
}

Result<std::optional<std::string>> keyring_lookup(std::string_view database,
                                                  std::chrono::milliseconds limit) {
  std::string db(database);
  Pending* p = run_with_limit(
      [&](Pending* q) {
        secret_password_lookup(
            data_key_schema(), q->cancel,
            [](GObject*, GAsyncResult* res, gpointer data) {
              auto* s = static_cast<Pending*>(data);
              s->value = secret_password_lookup_finish(res, &s->error);
              s->done = true;
            },
            q, "database", db.c_str(), nullptr);
      },
      limit);
  // The result starts as an absent value, because a lookup that answers with neither an error nor
  // a value means there is no item.
  Result<std::optional<std::string>> out = std::optional<std::string>();
  if (p->done && p->error == nullptr) {
    // The C string is copied here so free_pending can free libsecret's buffer.
    if (p->value) out = std::optional<std::string>(p->value);
  } else {
    out = err(take_error(p, "keyring lookup failed"));
  }
  free_pending(p);
  return out;
}

Status keyring_store(std::string_view database, std::string_view secret,
                     std::chrono::milliseconds limit) {
  std::string db(database);
  // Both strings are held as owned copies to give libsecret nul-terminated C strings.
  std::string value(secret);
  Pending* p = run_with_limit(
      [&](Pending* q) {
        secret_password_store(
            data_key_schema(), SECRET_COLLECTION_DEFAULT, "Mirelkovan data key", value.c_str(),
            q->cancel,
            [](GObject*, GAsyncResult* res, gpointer data) {
              auto* s = static_cast<Pending*>(data);
              s->stored = secret_password_store_finish(res, &s->error);
              s->done = true;
            },
            q, "database", db.c_str(), nullptr);
      },
      limit);
  Status out;
  // Success needs both an answer and a TRUE stored flag; a time-out or an error gets its text from
  // take_error.
  if (!(p->done && p->stored)) out = err(take_error(p, "keyring store failed"));
  free_pending(p);
  return out;
}

#endif

}  // namespace mk
