/*
 * A fixed table of ten colour themes, read by two lookups. theme_list turns every entry into a
 * short summary for the pages. theme_vars finds one entry by id and maps its fields onto CSS
 * custom properties. A theme counts as styled when its swatch is not empty. Any id that matches no
 * entry falls back to the first entry.
 */
#include "core/themes.hpp"

#include <array>

namespace {

// The fields are views into string literals, so the whole catalogue can be constexpr and building
// it allocates nothing. Every entry fills the first seven fields.
struct Theme {
  std::string_view id;
  std::string_view name;
  std::string_view accent, accent2, txt, bg, border;
  // Styled themes only; empty for the plain ones.
  std::string_view swatch, muted, track, tex, font, radius, ringin, mapfx, mapbg;
};

// Order matters: theme_list reports the themes in this order, and find_theme falls back to
// front(). Putting another entry first would change the default. The six plain entries leave their
// last nine fields as {}; the four styled entries fill all of them.
constexpr std::array<Theme, 10> catalogue{{
    {"jungle", "Oskuna", "#6fe9df", "#2f7bff", "#eafffb", "rgba(6,12,20,.84)", "rgba(111,233,223,.34)",
     {}, {}, {}, {}, {}, {}, {}, {}, {}},
    {"selva", "Selva", "#34d399", "#059669", "#eafff5", "rgba(5,14,10,.82)", "rgba(52,211,153,.34)",
     {}, {}, {}, {}, {}, {}, {}, {}, {}},
    {"ice", "Gelo", "#8fe8ff", "#38bdf8", "#eafaff", "rgba(5,12,18,.82)", "rgba(143,232,255,.32)",
     {}, {}, {}, {}, {}, {}, {}, {}, {}},
    {"amber", "\u00c2mbar", "#f0b357", "#d8933a", "#fff6e6", "rgba(16,11,4,.82)", "rgba(240,179,87,.34)",
     {}, {}, {}, {}, {}, {}, {}, {}, {}},
    {"night", "Noturno", "#9fb8ff", "#6d8cff", "#eaf0ff", "rgba(6,9,18,.84)", "rgba(159,184,255,.30)",
     {}, {}, {}, {}, {}, {}, {}, {}, {}},
    {"predator", "Predador", "#ff6b6b", "#e23b3b", "#ffecec", "rgba(16,6,6,.82)", "rgba(255,107,107,.34)",
     {}, {}, {}, {}, {}, {}, {}, {}, {}},
    {"legado", "Legado", "#e9d9b0", "#b98f4e", "#f6edd6", "rgba(48,38,26,.90)", "rgba(214,200,168,.85)",
     "radial-gradient(circle at 35% 30%, #f3e6c4, #b9a77f 55%, #5d5140)",
     "#cbbd9c", "rgba(20,14,8,.55)",
     "radial-gradient(120% 90% at 30% 20%, rgba(255,240,205,.10), transparent 60%), "
     "repeating-linear-gradient(115deg, rgba(255,255,255,.025) 0 2px, transparent 2px 6px), "
     "linear-gradient(180deg, rgba(90,70,45,.35), rgba(30,22,14,.35))",
     "\"Palatino Linotype\",\"Book Antiqua\",Georgia,serif", "6px", "inset 0 0 26px rgba(30,20,8,.7)",
     "sepia(.55) saturate(.75) contrast(1.05) brightness(.95)", "#2b2318"},
    {"prehistoria", "Pr\u00e9-hist\u00f3ria", "#f2a65a", "#c4572e", "#fbe9d2", "rgba(40,24,14,.90)",
     "rgba(196,120,64,.75)",
     "repeating-linear-gradient(35deg, #7a4a2a 0 3px, #c4572e 3px 6px), #f2a65a",
     "#d8b89a", "rgba(18,10,4,.6)",
     "repeating-linear-gradient(35deg, rgba(0,0,0,.10) 0 3px, transparent 3px 9px), "
     "radial-gradient(90% 70% at 70% 0%, rgba(242,166,90,.16), transparent 60%), "
     "linear-gradient(160deg, rgba(110,60,30,.35), rgba(25,14,8,.4))",
     "'Dino',\"Trebuchet MS\",sans-serif", "4px", "inset 0 0 26px rgba(40,18,6,.7)",
     "sepia(.3) saturate(1.1) contrast(1.08)", "#2a1a0e"},
    {"mata", "Mata Atl\u00e2ntica", "#8fe388", "#2f9e5b", "#effbe9", "rgba(8,26,16,.88)",
     "rgba(120,210,130,.55)",
     "radial-gradient(circle at 30% 30%, #8fe388, #2f9e5b 50%, #0b2a16)",
     "#a9cfb0", "rgba(3,14,8,.6)",
     "radial-gradient(40px 26px at 12% 18%, rgba(143,227,136,.16), transparent 70%), "
     "radial-gradient(52px 30px at 88% 70%, rgba(47,158,91,.18), transparent 70%), "
     "radial-gradient(34px 20px at 60% 110%, rgba(143,227,136,.12), transparent 70%), "
     "linear-gradient(180deg, rgba(20,60,34,.35), rgba(4,16,9,.4))",
     "\"Segoe UI\",system-ui,sans-serif", "16px", "inset 0 0 24px rgba(0,30,10,.6)",
     "saturate(1.25) contrast(1.04)", "#0b2214"},
    {"ossos", "Ossos", "#ece4cf", "#b8ab8a", "#f7f2e4", "rgba(10,10,10,.92)", "rgba(236,228,207,.6)",
     "radial-gradient(circle at 50% 40%, #f7f2e4, #b8ab8a 45%, #0a0a0a 70%)",
     "#b9b2a0", "rgba(255,255,255,.07)",
     "repeating-linear-gradient(90deg, rgba(236,228,207,.035) 0 1px, transparent 1px 14px), "
     "repeating-linear-gradient(0deg, rgba(236,228,207,.03) 0 1px, transparent 1px 18px), "
     "radial-gradient(100% 80% at 50% 0%, rgba(236,228,207,.08), transparent 60%)",
     "\"Consolas\",ui-monospace,monospace", "3px", "inset 0 0 28px rgba(0,0,0,.8)",
     "grayscale(.75) contrast(1.15) brightness(.9)", "#0b0b0b"},
}};

// Only the swatch decides this. A styled entry with an empty swatch would lose estilo and swatch
// in theme_list and give an empty --estilo in theme_vars.
bool styled(const Theme& theme) { return !theme.swatch.empty(); }

// A linear, exact, case-sensitive comparison against id, never against name. For example, "Selva"
// or "SELVA" match nothing here and give jungle, while "selva" matches.
const Theme& find_theme(std::string_view id) {
  for (const auto& theme : catalogue) {
    if (theme.id == id) return theme;
  }
  return catalogue.front();  // jungle
}

}  // namespace

// A new array is built on every call. Plain themes give three-key objects; styled themes also get
// estilo: true and their swatch.
Json theme_list() {
  Json list = Json::array();
  for (const auto& theme : catalogue) {
    Json info{{"id", theme.id}, {"name", theme.name}, {"accent", theme.accent}};
    if (styled(theme)) {
      info["estilo"] = true;
      info["swatch"] = theme.swatch;
    }
    list.push_back(std::move(info));
  }
  return list;
}

// All 14 keys are present on every call. For plain themes, --muted through --mapbg come out as
// empty strings rather than being left out. For example, theme_vars("ossos") gives --estilo
// "ossos", theme_vars("night") gives --estilo "", and theme_vars("x") gives jungle's values.
Json theme_vars(std::string_view id) {
  const Theme& theme = find_theme(id);
  return Json{
      {"--accent", theme.accent}, {"--accent2", theme.accent2}, {"--txt", theme.txt},
      {"--bg", theme.bg},         {"--border", theme.border},   {"--muted", theme.muted},
      {"--track", theme.track},   {"--tex", theme.tex},         {"--font", theme.font},
      {"--radius", theme.radius}, {"--ringin", theme.ringin},   {"--mapfx", theme.mapfx},
      {"--mapbg", theme.mapbg},   {"--estilo", styled(theme) ? theme.id : std::string_view{}},
  };
}
