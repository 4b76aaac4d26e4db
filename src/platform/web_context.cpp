/*
 * Builds the one WebKit context the windows share and answers its app-scheme requests from the
 * embedded asset table. The website data manager keeps its store under `<data_dir>/webview` when a
 * directory is given, and in memory when it is not. The scheme is registered as secure and
 * CORS-enabled. Each request goes through serve, which checks the URI, unescapes the path and asks
 * serve_asset for the response. finish then wraps the body in a memory stream and sets the status,
 * content type and Content-Security-Policy header. A PanicError while serving turns into a 500
 * answer rather than escaping the callback.
 */
#include "platform/web_context.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <string>

#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "platform/app_origin.hpp"
#include "platform/asset_server.hpp"

namespace mk {

namespace {

gtk::GObjectPtr<WebKitWebsiteDataManager> data_manager(
    const std::optional<std::filesystem::path>& data_dir) {
  // Without a directory nothing touches the disk; with one, data and cache go to sibling
  // subdirectories, both created before the manager is built.
  if (!data_dir)
    return gtk::GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new_ephemeral());
  const auto base = *data_dir / "webview";
  const auto data = base / "data";
  const auto cache = base / "cache";
  // Owner-only, like everything else the program keeps in its data directory.
  g_mkdir_with_parents(data.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  return gtk::GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason,
            const std::string& content_type, std::string body) {
  // Read before `body` is moved from.
  const gsize size = body.size();
  // The body moves to the heap so the GBytes can point into it without a copy; the free function
  // deletes the string when the last reference to the bytes is dropped.
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  auto stream = gtk::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  // The memory stream holds its own reference to the bytes, so this one can be released here.
  g_bytes_unref(bytes);
  auto response = gtk::GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Also as a header, so the page's fetch() sees it like any server's answer.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

WebContext::WebContext(const std::optional<std::filesystem::path>& data_dir,
                       std::span<const EmbeddedAsset> assets)
    : assets_(assets) {
  auto manager = data_manager(data_dir);
  context_ = gtk::GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(kAppScheme);
  // `this` is the callback data through which serve reaches assets_, so this object must stay at
  // its address while the context can still serve requests.
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &WebContext::serve, this,
                                         nullptr);
  // Secure, so the page counts as a secure context (crypto.randomUUID, storage); CORS-enabled,
  // so module scripts loaded with the crossorigin attribute are allowed.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void WebContext::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* ctx = static_cast<WebContext*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A request that is not an app URI gets a plain 404 and never reaches the asset table.
  if (!uri || !is_app_uri(uri)) {
    finish(request, 404, "Not Found", "text/plain", "Not Found");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is served as the root; a null result means the path could not be
  // unescaped, which is also answered with 404.
  gtk::GCharPtr path(g_uri_unescape_string(raw_path ? raw_path : "/", nullptr));
  if (!path) {
    finish(request, 404, "Not Found", "text/plain", "Not Found");
    return;
  }
  try {
    AssetResponse r = serve_asset(ctx->assets_, path.get());
    // Every status other than 200 carries the reason "Not Found", whatever status serve_asset
    // chose.
    finish(request, r.status, r.status == 200 ? "OK" : "Not Found", r.content_type,
           std::move(r.body));
  } catch (const PanicError& e) {
    log_panic(e.message(), e.file(), e.line());
    finish(request, 500, "Internal Server Error", "text/plain", "Internal Server Error");
  }
}

}  // namespace mk
