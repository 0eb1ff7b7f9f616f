// Any bytes as a diagnostics report and as a stored queue line: every field
// kind passes its table or is dropped, a message never carries a folder
// marker that is not followed by the stand-in for the user's name, and what
// is recorded can be read back for an upload.
#include "fuzz_check.hpp"
#include "gate/diag/batch.hpp"
#include "gate/diag/recording.hpp"
#include "gate/diag/sanitize.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 5> markers = {"\\users\\", "/users/", "\\documents and settings\\", "/home/",
                                                     "\\home\\"};
constexpr std::string_view stand_in = "<usuario>";

void check_message(const std::string& text) {
  FUZZ_CHECK(text.size() <= 200 * 4);
  for (const char c : text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view marker : markers) {
    for (std::size_t at = lower.find(marker); at != std::string::npos; at = lower.find(marker, at + 1)) {
      const std::string_view after = std::string_view(text).substr(at + marker.size());
      // The last 200 characters may cut the stand-in short, never leave a name.
      FUZZ_CHECK(after.starts_with(stand_in) || stand_in.starts_with(after));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto message = diag::sanitize_message(Json(text))) check_message(message->get<std::string>());
  if (const auto id = diag::sanitize_identifier(Json(text))) {
    const std::string& clean = id->get_ref<const std::string&>();
    FUZZ_CHECK(!clean.empty() && clean.size() <= 40);
    for (const char c : clean)
      FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_');
  }

  const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  const Json given = value.is_discarded() ? Json(text) : value;
  for (const char* type : {"erro", "lentidao", "desempenho", "leitura"}) {
    for (const char* field : {"onde", "msg", "ms", "stat", "cpu_pct", "confianca", "metodo"}) {
      Json fields = {{"onde", "x"}, {"msg", "y"}, {"ms", 1}, {"stat", "s"}};
      fields[field] = given;
      const auto dados = diag::event_fields(type, fields);
      if (!dados) continue;
      FUZZ_CHECK(dados->is_object());
      if (const auto msg = dados->find("msg"); msg != dados->end()) check_message(msg->get<std::string>());
      const std::string line = diag::event_line(type, 1'700'000'000'000, *dados);
      FUZZ_CHECK(line.find('\n') == std::string::npos);
      FUZZ_CHECK(diag::next_batch_event(line, 1'700'000'000'000).has_value());
    }
  }
  (void)diag::next_batch_event(text, 1'700'000'000'000);
  return 0;
}
