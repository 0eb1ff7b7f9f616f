/*
 * Defines a GtkBin subtype that requests its child's minimum as both its minimum and natural size,
 * and gives a visible child its own allocation unchanged. All four size-request hooks funnel into
 * child_minimum, with for_size -1 meaning no constraint along the other axis. The type is
 * registered once, on the first fitted_bin_new, through a function-local static. Instances have no
 * GdkWindow of their own and draw in their parent's.
 */
#include "shell/gtk_fitted_bin.hpp"

namespace shell {
namespace {

struct FittedBin {
  GtkBin parent;
};
struct FittedBinClass {
  GtkBinClass parent_class;
};

// The child's minimum, as both the minimum and the natural size; nothing
// for a hidden child, as a window counts no hidden child.
void child_minimum(GtkWidget* widget, GtkOrientation orientation, gint for_size, gint* minimum, gint* natural) {
  gint least = 0;
  gint wanted = 0;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child)) {
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
      // A negative for_size asks for the unconstrained request; otherwise the request is for the
      // given size on the other axis.
      if (for_size < 0) gtk_widget_get_preferred_width(child, &least, &wanted);
      else gtk_widget_get_preferred_width_for_height(child, for_size, &least, &wanted);
    } else {
      if (for_size < 0) gtk_widget_get_preferred_height(child, &least, &wanted);
      else gtk_widget_get_preferred_height_for_width(child, for_size, &least, &wanted);
    }
  }
  *minimum = *natural = least;
}

void preferred_width(GtkWidget* w, gint* minimum, gint* natural) {
  child_minimum(w, GTK_ORIENTATION_HORIZONTAL, -1, minimum, natural);
}
void preferred_height(GtkWidget* w, gint* minimum, gint* natural) {
  child_minimum(w, GTK_ORIENTATION_VERTICAL, -1, minimum, natural);
}
void preferred_width_for_height(GtkWidget* w, gint height, gint* minimum, gint* natural) {
  child_minimum(w, GTK_ORIENTATION_HORIZONTAL, height, minimum, natural);
}
void preferred_height_for_width(GtkWidget* w, gint width, gint* minimum, gint* natural) {
  child_minimum(w, GTK_ORIENTATION_VERTICAL, width, minimum, natural);
}

void size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  // The widget records its own allocation before passing it on; a hidden child is given none.
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child)) gtk_widget_size_allocate(child, allocation);
}

void class_init(gpointer klass, gpointer) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = preferred_width;
  widget->get_preferred_height = preferred_height;
  widget->get_preferred_width_for_height = preferred_width_for_height;
  widget->get_preferred_height_for_width = preferred_height_for_width;
  widget->size_allocate = size_allocate;
}

// Without a window of its own, the widget relies on its parent's GdkWindow for drawing and events.
void instance_init(GTypeInstance* bin, gpointer) { gtk_widget_set_has_window(GTK_WIDGET(bin), FALSE); }

GType fitted_bin_type() {
  // The static runs the registration once per process; fitted_bin_new calls through here every
  // time.
  static const GType type = g_type_register_static_simple(GTK_TYPE_BIN, "SkarvelFittedBin", sizeof(FittedBinClass),
                                                          class_init, sizeof(FittedBin), instance_init, GTypeFlags{});
  return type;
}

}  // namespace

GtkWidget* fitted_bin_new() { return GTK_WIDGET(g_object_new(fitted_bin_type(), nullptr)); }

}  // namespace shell
