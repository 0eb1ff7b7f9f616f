/*
 * Tests the choice between processor and GL painting from GraphicsFacts. No device, or software GL
 * forced by "1" or a word, picks the processor; a render node or the vendor device flag picks GL.
 * Any value the user set for the switch, even an empty one, gives false. A second test fixes how
 * the engine reads the switch: only absence or "0" mean GL.
 */
#include "shell/page_painting.hpp"

#include <gtest/gtest.h>

TEST(PagePainting, TheProcessorPaintsOnlyWhereGLWouldRunOnItAndTheUserLeftTheSwitchAlone) {
  struct Case {
    const char* what;
    GraphicsFacts facts;
    bool processor;
  };
  const Case cases[] = {
      {"no device at all", {}, true},
      {"a render node", {.render_node = true}, false},
      {"NVIDIA's device without a render node", {.nvidia_device = true}, false},
      {"software GL forced despite a render node", {.software_forced = "1", .render_node = true}, true},
      {"software GL forced with a word", {.software_forced = "true", .render_node = true}, true},
      {"software GL said no", {.software_forced = "0", .render_node = true}, false},
      {"the user asked for GL painting", {.user_choice = "0"}, false},
      {"the user's own value is kept, even an empty one", {.user_choice = ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(wants_processor_painting(c.facts), c.processor) << c.what;
}

TEST(PagePainting, TheEngineReadsAnyValueOfTheSwitchButZeroAsProcessorPainting) {
  EXPECT_FALSE(switch_says_processor(std::nullopt));
  EXPECT_FALSE(switch_says_processor("0"));
  EXPECT_TRUE(switch_says_processor("1"));
  EXPECT_TRUE(switch_says_processor(""));
  EXPECT_TRUE(switch_says_processor("no"));
}
