#pragma once
// The one web context every window shares: the app's custom scheme serving the embedded page,
// and one persistent website data store (local storage shared by all windows and kept across
// runs) under the application-data directory.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <span>

#include "platform/asset_table.hpp"
#include "platform/gobj.hpp"

namespace mk {

class WebContext {
 public:
  // `data_dir` absent: the application-data directory cannot be resolved; the store is then
  // kept in memory only.
  WebContext(const std::optional<std::filesystem::path>& data_dir,
             std::span<const EmbeddedAsset> assets);
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  WebKitWebContext* get() const { return context_.get(); }

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);

  std::span<const EmbeddedAsset> assets_;
  gtk::GObjectPtr<WebKitWebContext> context_;
};

}  // namespace mk
