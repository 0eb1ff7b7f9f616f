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

// The page-side API script with this process's invoke key; the key must be
// hex text. The script defines window.skarvel in local top frames only.
std::string page_api_script(std::string_view invoke_key);

// 32 random hex characters, fresh for every process.
std::string make_invoke_key();

}  // namespace shell
