#pragma once
// How the web engine treats the program's pages: the overlays and the map
// panel draw live data while other windows have the focus, so no page is
// slowed down for being in the background or covered.

#include <functional>
#include <string_view>

#include <webkit2/webkit2.h>

// The engine's feature switches for hidden pages, by identifier.
inline constexpr std::string_view background_features[] = {
    "HiddenPageDOMTimerThrottling",
    "HiddenPageDOMTimerThrottlingAutoIncreases",
    "HiddenPageCSSAnimationSuspension",
};

// Turns off the engine's throttling of timers and suspension of animations
// in hidden pages. Call on each view's settings before the page loads.
void disable_background_throttling(WebKitSettings* settings);

// The engine's feature switch for drawing canvases through GL.
inline constexpr std::string_view canvas_gl_features[] = {"CanvasUsesAcceleratedDrawing"};

// Has canvases drawn by the processor instead of through GL. Where GL runs on
// the processor itself, a canvas redrawn every frame through it costs the
// software rasteriser more than the canvas's own drawing costs on the
// processor. Call on each view's settings before the page loads.
void draw_canvases_with_processor(WebKitSettings* settings);

// How a web view draws. An opaque window draws without compositing, which
// takes about half the memory. A transparent one is composited: without
// compositing the engine blends each repainted area over what the view showed
// before, so a translucent card grows darker wherever its text changes.
WebKitHardwareAccelerationPolicy acceleration_policy(bool transparent);

// Clears every kind of website data (cookies, storage, caches) the manager
// keeps and calls `done` exactly once on the main thread: true when the
// engine reported the clear complete, false when it failed or did not
// finish within `timeout_ms`. Main thread only.
inline constexpr unsigned website_data_clear_limit_ms = 10'000;
void clear_all_website_data(WebKitWebsiteDataManager* manager, unsigned timeout_ms,
                            std::function<void(bool cleared)> done);
