// Page error reports into the log, at a bounded rate.

#include <cstdint>
#include <string>

#include "app/commands/bodies.hpp"
#include "common/text.hpp"

namespace commands {
namespace {

// Reports past this count within one wall-clock minute are dropped, not queued.
constexpr std::uint32_t reports_per_minute = 30;

}  // namespace

// After truncation to n, C0 control bytes and DEL each become a space. The two-byte C1 controls
// (0xC2 followed by 0x80..0x9F) become one space, which keeps a report on a single log line.
std::string sanitize_text(std::string_view text, std::size_t n) {
  std::string out = utf8_truncate(text, n);
  std::string clean;
  clean.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x20 || byte == 0x7F) {
      clean.push_back(' ');
    } else if (byte == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9F) {
      clean.push_back(' ');  // U+0080..U+009F
      ++i;
    } else {
      clean.push_back(out[i]);
    }
  }
  return clean;
}

void ui_erro(Context& c, std::string_view window, std::string_view msg) {
  const std::int64_t now = c.hooks.now_ms();
  // A non-positive clock reading maps to minute 0. Any change of minute restarts the count at 1.
  const std::int64_t minute = now > 0 ? now / 60000 : 0;
  UiReportCounter& counter = c.ui_reports;
  if (counter.minute == minute) {
    ++counter.count;
  } else {
    counter = {minute, 1};
  }
  if (counter.count > reports_per_minute) return;
  // The window name is cut to 20 and the message to 300 before both go into one log line.
  c.hooks.log("ui", utf8_truncate(window, 20) + ": " + log_safe(sanitize_text(msg, 300)));
}

}  // namespace commands
