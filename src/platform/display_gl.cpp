/*
 * Classifies the display's GL as hardware or software once per process. display_gl caches probe's
 * answer in a function-local static. probe lets the environment decide; otherwise it realises a
 * throwaway toplevel, creates and realises a GDK GL context on it, reads GL_RENDERER, passes that
 * text to gl_kind_of, and logs both.
 */
#include "platform/display_gl.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "lib/logging.hpp"
#include "platform/gobj.hpp"

namespace mk {

namespace {

// The GL_RENDERER of this display, or nothing when GTK cannot give a GL context.
std::optional<std::string> renderer_text() {
  std::unique_ptr<GtkWidget, decltype(&gtk_widget_destroy)> probe(
      gtk_window_new(GTK_WINDOW_TOPLEVEL), &gtk_widget_destroy);
  gtk_widget_realize(probe.get());
  gtk::GErrorPtr error;
  auto context = gtk::GObjectPtr<GdkGLContext>::adopt(
      gdk_window_create_gl_context(gtk_widget_get_window(probe.get()), error.out()));
  // Failing to create or realise the context yields nullopt, which probe turns into an empty
  // string that counts as software. The probe window is destroyed by its owner on every return.
  if (!context || !gdk_gl_context_realize(context.get(), error.out())) return std::nullopt;
  gdk_gl_context_make_current(context.get());
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> renderer;
  if (text) renderer = text;
  gdk_gl_context_clear_current();
  return renderer;
}

DisplayGl probe() {
  // Any other value of the variable, including an empty one, falls through to the real probe.
  if (const char* forced = std::getenv("MIRELKOVAN_RENDERING")) {
    if (std::string_view(forced) == "gpu") return DisplayGl::Hardware;
    if (std::string_view(forced) == "cpu") return DisplayGl::Software;
  }
  const std::optional<std::string> renderer = renderer_text();
  const DisplayGl kind = gl_kind_of(renderer.value_or(""));
  log::event(log::Level::Info, "mirelkovan_lib",
             {log::msg("display GL"), log::debug("renderer", renderer.value_or("none")),
              log::debug("drawing", kind == DisplayGl::Hardware ? "gpu" : "cpu")});
  return kind;
}

}  // namespace

DisplayGl gl_kind_of(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::array<std::string_view, 6> kSoftware = {"llvmpipe", "softpipe",    "lavapipe",
                                                         "swrast",   "swiftshader", "software"};
  if (lower.empty()) return DisplayGl::Software;
  for (std::string_view name : kSoftware) {
    // Matching is by case-insensitive substring, so a renderer text such as "LLVMpipe (LLVM, 256
    // bits)" lowers to one containing "llvmpipe" and counts as software.
    if (lower.find(name) != std::string::npos) return DisplayGl::Software;
  }
  return DisplayGl::Hardware;
}

DisplayGl display_gl() {
  static const DisplayGl kind = probe();
  return kind;
}

}  // namespace mk
