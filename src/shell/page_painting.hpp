#pragma once
// Where the web engine paints the pages' content: through GL (the engine's
// default) or with the processor. Where GL itself runs on the processor
// (no graphics device the engine may open, or software GL forced), painting
// through it emulates a graphics card: every tile and glyph atlas becomes a
// texture held in the web process's own memory, and each paint goes through
// the software rasteriser. Painting with the processor there takes well
// under half the memory and less time. The same holds for canvases, which
// the engine otherwise draws through GL even when it paints the rest with
// the processor. With a graphics device the default stays: that work
// belongs on the card.

#include <optional>
#include <string_view>

// The engine's switch, read by the web process when it starts.
inline constexpr const char* processor_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct GraphicsFacts {
  std::optional<std::string_view> user_choice = std::nullopt;      // the switch as the user left it, if set
  std::optional<std::string_view> software_forced = std::nullopt;  // LIBGL_ALWAYS_SOFTWARE, if set
  bool render_node = false;    // a /dev/dri/renderD* we may open
  bool nvidia_device = false;  // NVIDIA's own device, which needs no render node
};

// Whether to switch painting to the processor. A user's own setting of the
// switch is kept, whatever it says.
bool wants_processor_painting(const GraphicsFacts& facts);

// Reads the facts from the environment and /dev and sets the switch when
// wanted. Call before the first web view starts the web process.
void choose_page_painting();

// Whether the engine paints with the processor, given the switch's value:
// any value but "0" turns it on, as the web process reads it.
bool switch_says_processor(std::optional<std::string_view> value);

// The same, for the switch as this process's environment holds it now.
bool pages_painted_by_processor();
