// The window port over GTK: one top-level GtkWindow labelled "main", read and
// changed in physical pixels (GDK's application pixels times the widget's
// scale factor).
#pragma once

#include <gtk/gtk.h>

#include <utility>

#include "velnomar/gui/ports.h"

namespace velnomar::gui {

class GtkWindowPort final : public WindowPort, public Window {
 public:
  // The window, once it exists.
  void attach(GtkWindow* window) { window_ = window; }

  Window* window(std::string_view label) override;

  WindowResult<double> scale_factor() override;
  WindowResult<PhysicalSize> inner_size() override;
  WindowResult<PhysicalSize> outer_size() override;
  WindowResult<PhysicalPosition> outer_position() override;
  WindowResult<bool> is_maximized() override;
  WindowResult<bool> is_minimized() override;
  WindowResult<std::optional<WorkArea>> current_monitor_work_area() override;
  WindowResult<void> set_position(PhysicalPosition position) override;
  WindowResult<void> set_inner_size(PhysicalSize size) override;
  // GDK sizes windows in whole application pixels: the nearest multiple of
  // the scale factor (halves up).
  PhysicalSize realizable_inner_size(PhysicalSize size) override;

  // Forgets the window (it is being destroyed): every query then fails.
  void forget() { window_ = nullptr; }

 private:
  WindowResult<GdkWindow*> shown() const;
  WindowResult<std::pair<PhysicalPosition, PhysicalSize>> frame() const;
  int scale() const;

  GtkWindow* window_ = nullptr;
};

}  // namespace velnomar::gui
