#include "app/listeners.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "common/json.hpp"

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence of a lead byte; 0 for a byte that cannot lead.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The code point of the well-formed sequence at `text`, or nothing.
std::optional<char32_t> decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t n = sequence_length(lead);
  if (n == 0 || n > text.size()) return std::nullopt;
  char32_t c = n == 1 ? lead : lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[n]) return std::nullopt;  // overlong forms are not characters
  return c;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  // One pass over the sequences; an ill-formed byte counts as text.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decode(text.substr(at));
    const std::size_t n = c ? sequence_length(static_cast<unsigned char>(text[at])) : 1;
    if (!c || !is_unicode_space(*c)) {
      if (begin == text.size()) begin = at;
      end = at + n;
    }
    at += n;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

void on_mapajogo_event(std::string_view payload_text,
                       const std::function<void(std::string_view label)>& reemit_last_state) {
  const auto payload = json_parse(payload_text);
  if (payload && payload->is_object() && payload->contains("aberto") && (*payload)["aberto"].is_boolean()) {
    const bool open = (*payload)["aberto"].get<bool>();
    const bool was_open = PANEL_PAGE_OPEN.exchange(open);
    if (open && !was_open && reemit_last_state) reemit_last_state("mapajogo");
    return;
  }
  PANEL_PAGE_OPEN.exchange(false);
}

void on_coord_update_event(std::uint64_t tabbtn_now_ms) { LAST_COORD_EVENT_MS.store(tabbtn_now_ms); }

void on_tab_jogo_event(std::string_view payload_text) {
  if (trim_unicode_space(payload_text) != "true") {
    TAB_BAR_SEEN.store(false);
    return;
  }
  // The edge comes from the exchange, so of two emitters only one sees it.
  if (!TAB_BAR_SEEN.exchange(true)) {
    TAB_REPORT_ARMED[0].store(false);
    TAB_REPORT_ARMED[1].store(false);
  }
}

void lock_down_webviews_later(const std::function<bool(std::string_view)>& has_window,
                              const std::function<void(std::string_view)>& lock_down, unsigned delay_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  for (const auto label : lock_down_labels)
    if (has_window(label)) lock_down(label);
}
