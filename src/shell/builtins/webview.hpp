#pragma once
// The web-view module: each window holds one web view under its own label.

#include <optional>
#include <string_view>

#include "shell/builtins/window.hpp"
#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

// Where a window's web view lies inside it, in physical pixels.
struct ViewFacts {
  Point position;
  Extent size;
};

class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
  virtual std::optional<ViewFacts> view_facts(std::string_view label) = 0;
  // Opens or closes the developer tools where the view allows them.
  virtual void toggle_devtools(std::string_view label) = 0;
};

// webview:list, webview:position, webview:size, webview:toggle_devtools.
CommandResult call_webview(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
