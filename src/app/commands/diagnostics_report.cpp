/*
 * Gathers the settings snapshot, live status, monitor count, OS version and the tail of two log
 * files, then formats them as plain text. The output has a product/version line, an OS line, two
 * key=value lines and the filtered log lines under a separator. report_log_tail and
 * diagnostics_report take only plain values, so they run without the shell. diagnostico is the one
 * part that reaches the context.
 */
#include "app/commands/diagnostics_report.hpp"

#include <array>

#include "app/commands/bodies.hpp"
#include "core/log.hpp"
#include "common/file_io.hpp"
#include "common/text.hpp"
#include "config/product.hpp"
#include "config/version.hpp"

namespace commands {
namespace {

// considered_lines limits how far back the search looks and shown_lines limits how many lines
// survive, so heavy noise can leave fewer than 150.
constexpr std::size_t considered_lines = 400;
constexpr std::size_t shown_lines = 150;
constexpr std::array<std::string_view, 4> noisy_tags{"[tela]", "[vivo]", "[ov]", "[giro]"};

// Appends rather than replacing, so calling it for the older file and then the newer one
// concatenates lines in time order.
void split_lines(const std::optional<std::string>& file, std::vector<std::string>& lines) {
  if (!file) return;
  const std::string text = utf8_sanitize(*file);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    // A final segment without a newline is still kept, and text ending in "\n" adds no empty last
    // line because the loop stops once start reaches the size.
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    // Only lines ended by "\n" lose a trailing "\r", which turns CRLF endings into plain lines.
    if (!last && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
}

// A tag anywhere in the line marks it as noisy, not only at its start.
bool is_noisy(std::string_view line) {
  for (std::string_view tag : noisy_tags) {
    if (line.find(tag) != std::string_view::npos) return true;
  }
  return false;
}

// A non-object or an absent key prints as null, the same as a stored JSON null would.
std::string member_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return "null";
  auto it = object.find(key);
  return it == object.end() ? "null" : json_text(*it);
}

}  // namespace

std::vector<std::string> report_log_tail(const std::optional<std::string>& older,
                                         const std::optional<std::string>& newer) {
  std::vector<std::string> lines;
  split_lines(older, lines);
  split_lines(newer, lines);
  // With 520 lines, first is 120, so only indices 120 through 519 are examined.
  const std::size_t first = lines.size() > considered_lines ? lines.size() - considered_lines : 0;
  std::vector<std::string> taken;
  // Walks backward from the newest line so the cap keeps the latest ones; reversing on return puts
  // them back oldest first.
  for (std::size_t i = lines.size(); i > first && taken.size() < shown_lines; --i) {
    if (!is_noisy(lines[i - 1])) taken.push_back(std::move(lines[i - 1]));
  }
  return {taken.rbegin(), taken.rend()};
}

std::string diagnostics_report(const ReportInputs& in, const std::vector<std::string>& log_lines) {
  std::string report;
  report += std::string(config::product_name) + " " + config::version + "\n";
  report += "Linux " + in.os_version + "\n";
  // The fullscreen mode prints as Some(n) when present and None otherwise.
  report += "admin=" + member_text(in.turbo, "admin") + " posicao=" + member_text(in.turbo, "vivo") +
            " jogo=" + (in.game_running ? "true" : "false") + " modo_tela=" +
            (in.fullscreen_mode ? "Some(" + std::to_string(*in.fullscreen_mode) + ")" : "None") +
            " monitores=" + std::to_string(in.monitors) + " monitor=" + member_text(in.settings, "monitor") +
            " idioma=" + member_text(in.settings, "lang") + " junto_jogo=" + member_text(in.settings, "autoGame") +
            "\n";
  report += "displays=" + member_text(in.settings, "displays") + " opacidade=" +
            member_text(in.settings, "displayOpacity") + " temas=" + member_text(in.settings, "displayThemes") + "\n";
  report += "--- registro ---\n";
  for (const auto& line : log_lines) report += line + "\n";
  return report;
}

std::string diagnostico(Context& c) {
  ReportInputs in;
  in.settings = settings_snapshot(c.settings());
  in.turbo = c.live.turbo_status_json();
  in.monitors = c.shell.monitors().size();
  in.os_version = os_version();
  in.game_running = c.live.find_game_process().has_value();
  in.fullscreen_mode = c.live.read_fullscreen_mode();
  std::vector<std::string> tail;
  // Without a log directory the tail stays empty; app.1.log is passed as the older file so its
  // lines come first.
  if (const auto dir = log_dir()) tail = report_log_tail(read_file(*dir / "app.1.log"), read_file(*dir / "app.log"));
  return diagnostics_report(in, tail);
}

}  // namespace commands
