#include "live/screen/text_recogniser.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <omp.h>

#include <memory>
#include <string>

namespace live {
namespace {

class TesseractRecogniser final : public TextRecogniser {
 public:
  TesseractRecogniser(std::unique_ptr<tesseract::TessBaseAPI> api, int deadline_ms)
      : api_(std::move(api)), deadline_ms_(deadline_ms) {}
  ~TesseractRecogniser() override { api_->End(); }

  std::optional<std::vector<WordBox>> words(std::span<const std::uint8_t> grey, std::uint32_t width,
                                            std::uint32_t height) override {
    if (width == 0 || height == 0 || grey.size() < std::size_t{width} * height) return std::nullopt;
    api_->SetImage(grey.data(), static_cast<int>(width), static_cast<int>(height), 1, static_cast<int>(width));
    api_->SetSourceResolution(300);
    // Tesseract hands parts of a recognition to OpenMP threads that spin while
    // they wait: twice the CPU for no gain on images this small, and far worse
    // on a busy machine. No parallel region started from this thread gets a
    // team; the setting is the calling thread's own, so it is made here, where
    // the recognition runs.
    omp_set_max_active_levels(0);
    // Recognition has no natural bound; a map screen that keeps it busy
    // must not stall the next reading.
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(deadline_ms_);
    if (api_->Recognize(&monitor) != 0 || monitor.deadline_exceeded()) {
      api_->Clear();
      return std::nullopt;
    }
    std::vector<WordBox> out;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it) {
      do {
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!text) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        out.push_back(WordBox{std::string(text.get()), float(left), float(top), float(right - left),
                              float(bottom - top)});
      } while (it->Next(tesseract::RIL_WORD));
    }
    api_->Clear();
    return out;
  }

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  int deadline_ms_;
};

}  // namespace

std::unique_ptr<TextRecogniser> make_tesseract_recogniser(const std::optional<std::filesystem::path>& tessdata,
                                                          int deadline_ms) {
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  const std::string data = tessdata ? tessdata->string() : std::string();
  if (api->Init(tessdata ? data.c_str() : nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
  // Two short lines of digits in one block; nothing about the page layout.
  api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  api->SetVariable("debug_file", "/dev/null");
  return std::make_unique<TesseractRecogniser>(std::move(api), deadline_ms);
}

}  // namespace live
