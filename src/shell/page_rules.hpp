#pragma once
// The shell's rules about pages, free of GTK so tests drive them directly.

#include <string>
#include <string_view>

namespace shell {

// Event names pages and the program may use: [A-Za-z0-9:_-]+.
bool valid_event_name(std::string_view name);

// True for the program's own pages: zorb://localhost/... and the built-in
// front end's zorbapp://localhost/....
bool is_local_page(std::string_view uri);

// What becomes of a navigation request in a window (any frame).
enum class NavigationVerdict { allow, refuse, open_in_browser };

// Our own pages, blank and srcdoc frames and the maker's site (which the page
// policy admits in frames only) may load; a followed link to the maker's
// site opens in the user's browser instead; everything else is refused.
NavigationVerdict navigation_verdict(std::string_view uri, bool link_clicked);

// The document of a window itself (its main frame) is always one of our
// pages: a window never leaves them, since it would lose its page and its
// bridge for good.
bool allowed_window_document(std::string_view uri);

// The page-side API script with this process's invoke key; the key must be
// hex text. The script defines window.skarvel in local top frames holding
// an HTML document only: an image or other file of the page folder opened
// as a document never gets it.
std::string page_api_script(std::string_view invoke_key);

// 32 random hex characters, fresh for every process.
std::string make_invoke_key();

}  // namespace shell
