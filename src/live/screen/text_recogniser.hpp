#pragma once
// The text recogniser behind the map screen's coordinate reading: tesseract
// with its English data, made once and used by one thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "live/positions/coordinate_reading.hpp"

namespace live {

class TextRecogniser {
 public:
  virtual ~TextRecogniser() = default;
  // The words of a grey image (one byte a pixel, rows top-down), with their
  // boxes in its pixels; nothing when the recognition failed or ran out of
  // time.
  virtual std::optional<std::vector<WordBox>> words(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                    std::uint32_t height) = 0;
};

// Tesseract with language "eng", its data from `tessdata` (the installed
// data when not given). Nothing when the engine or its data cannot be had.
// Each recognition gives up after `deadline_ms`.
std::unique_ptr<TextRecogniser> make_tesseract_recogniser(const std::optional<std::filesystem::path>& tessdata,
                                                          int deadline_ms = 2000);

}  // namespace live
