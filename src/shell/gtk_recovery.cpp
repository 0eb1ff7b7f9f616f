// A crashed web process: every page it held is gone and its window blank.
//
// Reloading such a view would start a web process of its own for each page,
// since the engine relates a view to another only when the view is made. So
// each window whose page is gone gets a new view, made related to the first
// one as at start, and its page loads again: the pages come back in one web
// process.

#include "shell/gtk_shell_impl.hpp"

namespace shell {

namespace {

// A page that crashes at once must not spin: the pages come back after this.
constexpr guint recovery_delay_ms = 1000;

}  // namespace

void GtkShell::Impl::web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (ShellWindow* w = find_by_view(view)) w->page_gone = true;
  if (recovery_timer != 0) return;  // the views of one process end together: one recovery for all
  recovery_timer = g_timeout_add(recovery_delay_ms,
                                 [](gpointer data) -> gboolean {
                                   auto* self = static_cast<Impl*>(data);
                                   self->recovery_timer = 0;
                                   self->recover_pages();
                                   return G_SOURCE_REMOVE;
                                 },
                                 this);
}

void GtkShell::Impl::recover_pages() {
  for (auto& [label, w] : windows) {
    if (!w->page_gone) continue;
    WebKitWebView* old = w->view;
    // The page it showed, else the one it was opened with.
    const char* shown = webkit_web_view_get_uri(old);
    const std::string url = shown && *shown ? shown : w->options.url;
    // The window's reference goes with it; the first view stays alive as
    // the anchor the new views relate to.
    gtk_container_remove(GTK_CONTAINER(w->box), GTK_WIDGET(old));
    attach_view(*w);
    webkit_web_view_load_uri(w->view, url.c_str());
  }
}

}  // namespace shell
