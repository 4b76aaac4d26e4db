/*
 * Sizes a window to the work area of the monitor it opens on. fit_within clamps each side on its
 * own. opening_workarea picks the monitor: the window's own once mapped, else the one under the
 * pointer, else the primary, else the first. fit_frame_to_workarea needs a realized window,
 * because it subtracts what the window manager's frame adds before clamping.
 */
#include "platform/window_fit.hpp"

#include <algorithm>

namespace mk {

// Each side is min(wanted, room) raised to at least 1, e.g. 1400x900 wanted in a 1280x0 room gives
// 1280x1.
WindowSize fit_within(WindowSize wanted, WindowSize room) {
  return {std::max(1, std::min(wanted.width, room.width)),
          std::max(1, std::min(wanted.height, room.height))};
}

std::optional<GdkRectangle> opening_workarea(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
  if (own && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    monitor = gdk_display_get_monitor_at_window(display, own);
  } else if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // A monitor reporting an empty work area counts as no answer.
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

void fit_frame_to_workarea(GtkWindow* window) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
  const std::optional<GdkRectangle> area = opening_workarea(window);
  if (!own || !area) return;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(own, &frame);
  WindowSize size;
  gtk_window_get_size(window, &size.width, &size.height);
  // What the frame adds around the window's own area.
  const int extra_w = std::max(0, frame.width - size.width);
  const int extra_h = std::max(0, frame.height - size.height);
  const WindowSize fitted = fit_within(size, {area->width - extra_w, area->height - extra_h});
  // Resizes only when a side changed, e.g. a 1200x800 window with a 1240x840 frame in a 1280x720
  // work area has 40 extra each way, so it fits within 1240x680 and becomes 1200x680.
  if (!(fitted == size)) gtk_window_resize(window, fitted.width, fitted.height);
}

}  // namespace mk
