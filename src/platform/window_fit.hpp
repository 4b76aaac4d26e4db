#pragma once
// A window's first size: the configured one, made smaller where it does not fit the work area of
// the monitor it opens on (the screen less panels and docks).
#include <gtk/gtk.h>

#include <optional>

namespace mk {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// `wanted`, each side cut to `room` where it is larger (never below 1 pixel).
WindowSize fit_within(WindowSize wanted, WindowSize room);

// The work area of the monitor a new window opens on: the window's own once it is on screen,
// before that the one under the pointer (where window managers place new windows), else the
// primary or first monitor. Absent without a monitor.
std::optional<GdkRectangle> opening_workarea(GtkWindow* window);

// Once the window is on screen: cuts it so that its outer frame (the window manager's title bar
// and borders included) fits the work area of the monitor it is on.
void fit_frame_to_workarea(GtkWindow* window);

}  // namespace mk
