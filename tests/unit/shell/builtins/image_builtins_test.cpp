/*
 * Checks the image built-ins: making an RGBA picture from numbers, decoding bytes and loading a
 * file through FakeHost, then reading size and pixels back by resource id. Ids are handed out in
 * call order and belong to the calling page. The refusal tests also cover inputs the host itself
 * turns down and a decode that succeeds but is too large, and confirm that no image resource is
 * left for main afterwards.
 */
#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace shell::builtins {
namespace {

using testing::Case;
using testing::FakeHost;
using testing::Rejected;
using Bytes = std::vector<int>;

struct ImageBuiltins : ::testing::Test {
  FakeHost host;
  Builtins calls{host, {"Skarvel", "2.7.0", "com.skarvel.app"}, testing::granted};
};

TEST_F(ImageBuiltins, MadeDecodedAndLoadedImagesAreReadBack) {
  // Eight bytes, the 2 x 1 x 4 that load_image's 2 x 1 picture needs.
  host.files["/icons/a.png"] = {9, 9, 9, 9, 8, 8, 8, 8};
  // Starts with PNG, so FakeHost decodes it to a 2 x 1 picture; the log line counts the 4 bytes.
  const Bytes png = {'P', 'N', 'G', 0};
  // Ids count from 1 in creation order.
  const Case cases[] = {
      {"image:new", {{"width", 1}, {"height", 2}, {"rgba", Bytes{1, 2, 3, 4, 5, 6, 7, 255}}}, 1, {}},
      {"image:from_bytes", {{"bytes", png}}, 2, {"decode 4"}},
      {"image:from_path", {{"path", "/icons/a.png"}}, 3, {"load /icons/a.png"}},
      {"image:size", {{"rid", 1}}, {{"width", 1}, {"height", 2}}, {}},
      {"image:rgba", {{"rid", 1}}, Bytes{1, 2, 3, 4, 5, 6, 7, 255}, {}},
      {"image:size", {{"rid", 2}}, {{"width", 2}, {"height", 1}}, {}},
      {"image:rgba", {{"rid", 3}}, Bytes{9, 9, 9, 9, 8, 8, 8, 8}, {}},
  };
  testing::expect_cases(calls, host, "main", cases);
  // Another page does not see them.
  EXPECT_FALSE(calls.invoke("minimap", "image:size", {{"rid", 1}}).ok);
}

TEST_F(ImageBuiltins, WrongShapesUndecodableAndOversizedImagesAreRefused) {
  // Refused before the host is asked: 4 pixel bytes where 2 x 1 needs 8, zero width, width 1025, a
  // channel of 256 or a string, a fractional or missing width, bytes sent as a string, an empty or
  // non-string path, and an unknown or missing rid.
  const Rejected bad[] = {
      {"image:new", {{"width", 2}, {"height", 1}, {"rgba", Bytes{1, 2, 3, 4}}}},
      {"image:new", {{"width", 0}, {"height", 1}, {"rgba", Bytes{}}}},
      {"image:new", {{"width", 1025}, {"height", 1}, {"rgba", Bytes(1025 * 4, 0)}}},
      {"image:new", {{"width", 1}, {"height", 1}, {"rgba", Bytes{1, 2, 3, 256}}}},
      {"image:new", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, "4"}}}},
      {"image:new", {{"width", 1.5}, {"height", 1}, {"rgba", Bytes{1, 2, 3, 4}}}},
      {"image:new", {{"height", 1}, {"rgba", Bytes{1, 2, 3, 4}}}},
      {"image:from_bytes", {{"bytes", "PNG"}}},
      {"image:from_path", {{"path", ""}}},
      {"image:from_path", {{"path", 5}}},
      {"image:size", {{"rid", 99}}},
      {"image:rgba", Json::object()},
  };
  testing::expect_rejected(calls, host, "main", bad);

  // These reach the host, which logs the request, yet still fail: GIF does not decode, PNGX
  // decodes 2000 wide, and nothing is stored at /nothing.png.
  for (const auto& [command, args, asked] : {
           std::tuple{"image:from_bytes", Json{{"bytes", Bytes{'G', 'I', 'F'}}}, "decode 3"},
           std::tuple{"image:from_bytes", Json{{"bytes", Bytes{'P', 'N', 'G', 'X'}}}, "decode 4"},  // 2000 px wide
           std::tuple{"image:from_path", Json{{"path", "/nothing.png"}}, "load /nothing.png"},
       }) {
    host.log.clear();
    EXPECT_FALSE(calls.invoke("main", command, args).ok) << args.dump();
    EXPECT_EQ(host.log, std::vector<std::string>{asked});
  }
  // No failed call left an image registered for main.
  EXPECT_EQ(calls.resources().count("main"), 0u);
  EXPECT_FALSE(calls.invoke("intruder", "image:new", {{"width", 1}, {"height", 1}, {"rgba", Bytes{1, 2, 3, 4}}}).ok);
}

}  // namespace
}  // namespace shell::builtins
