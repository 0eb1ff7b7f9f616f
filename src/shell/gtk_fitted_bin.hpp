#pragma once
// The holder between a window and its web view. A window the user cannot
// resize takes its content's natural size, and a web view's natural size is
// its page's contents, which fill the size it was last laid out at: such a
// window could grow but never shrink. The holder asks its child's minimum
// (the size the shell sets) for both, so the window is the size it is given.

#include <gtk/gtk.h>

namespace shell {

GtkWidget* fitted_bin_new();

}  // namespace shell
