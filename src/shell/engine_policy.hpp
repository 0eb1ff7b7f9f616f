#pragma once
// How the web engine treats the program's pages: the overlays and the map
// panel draw live data while other windows have the focus, so no page is
// slowed down for being in the background or covered.

#include <functional>

#include <webkit2/webkit2.h>

// Turns off the engine's throttling of timers and suspension of animations
// in hidden pages. Call on each view's settings before the page loads.
void disable_background_throttling(WebKitSettings* settings);

// Clears every kind of website data (cookies, storage, caches) the manager
// keeps and calls `done` exactly once on the main thread: true when the
// engine reported the clear complete, false when it failed or did not
// finish within `timeout_ms`. Main thread only.
void clear_all_website_data(WebKitWebsiteDataManager* manager, unsigned timeout_ms,
                            std::function<void(bool cleared)> done);
