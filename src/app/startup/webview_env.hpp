#pragma once
// The web engine's environment: variables that would let a user or another
// program redirect the engine's files or attach a script debugger are
// removed before any web view exists.

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 9> webview_variables_removed{
    "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    "WEBVIEW2_USER_DATA_FOLDER",
    "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
    "WEBVIEW2_CHANNEL_SEARCH_KIND",
    "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",
    "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER",
    // Means nothing to this engine, so a user's value is dropped rather than
    // passed on to what the program starts. The switches it would carry
    // (no background timer throttling, no renderer backgrounding, no
    // occlusion detection) are the web views' settings instead: see
    // disable_background_throttling in the shell's engine policy.
    "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
    // The web engine's own ways to open a remote inspector.
    "WEBKIT_INSPECTOR_SERVER",
    "WEBKIT_INSPECTOR_HTTP_SERVER",
};

// Removes the variables above, in order, and chooses where the engine paints
// (see page_painting.hpp). A failure is an internal invariant failure and
// ends the process.
void prepare_webview_environment();
