/*
 * Checks the tray menu builder: tray::menu_entries turns a settings JSON into an ordered list of
 * thirteen MenuEntry rows, and tray::menu_texts picks the translated strings for a language value.
 * The tests pin the default layout, the translated texts at fixed indexes, the English fallback
 * for any value that is not an exact known code, and how the check rows read their state from the
 * settings.
 */
#include "app/tray/tray_menu.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "core/settings.hpp"

using tray::EntryKind;
using tray::MenuEntry;

namespace {

// Keeps only the check rows as (id, checked) pairs in menu order, so the last test compares
// checkbox state without restating texts or separators.
std::vector<std::pair<std::string, bool>> checks(const Json& settings) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& entry : tray::menu_entries(settings))
    if (entry.kind == EntryKind::check) out.emplace_back(entry.id, entry.checked);
  return out;
}

}  // namespace

TEST(TrayMenu, DefaultSettingsGiveTheThirteenEntriesInOrder) {
  // Separators are value-initialised MenuEntry {} and must compare equal to what the builder emits
  // for one; the title row is the only one whose fourth field is false, and among the check rows
  // only com_jogo starts unchecked.
  const std::vector<MenuEntry> expected{
      {EntryKind::text, "titulo", "Skarvel", false, false, {}},
      {},
      {EntryKind::check, "d_minimap", "Minimap", true, true, {}},
      {EntryKind::check, "d_coords", "Lat/Long/Alt", true, true, {}},
      {EntryKind::check, "d_stats", "Dino panel", true, true, {}},
      {},
      {EntryKind::text, "so_minimapa", "Minimap only", true, false, {}},
      {EntryKind::text, "mostrar_tudo", "Show all", true, false, {}},
      {},
      {EntryKind::check, "com_jogo", "Open and close with The Isle", true, false, {}},
      {},
      {EntryKind::text, "abrir", "Open window", true, false, {}},
      {EntryKind::text, "sair", "Quit", true, false, {}},
  };
  Json settings = default_settings();
  // Forcing "en" keeps the expected texts English whatever language default_settings carries.
  settings["lang"] = "en";
  EXPECT_EQ(tray::menu_entries(settings), expected);
}

// Only indexes 6, 9 and 12 are translated here; the title at 0 and the coords label at 3 must read
// the same in every language.
TEST(TrayMenu, EachLanguageHasItsOwnRowAndTitleAndCoordsNeverChange) {
  const struct {
    const char* lang;
    const char* so_minimapa;
    const char* com_jogo;
    const char* sair;
  } rows[] = {
      {"pt-BR", "Só o minimapa", "Abrir e fechar junto com o The Isle", "Sair"},
      {"en", "Minimap only", "Open and close with The Isle", "Quit"},
      {"es", "Solo el minimapa", "Abrir y cerrar junto con The Isle", "Salir"},
      {"fr", "Mini-carte seule", "Ouvrir et fermer avec The Isle", "Quitter"},
      {"de", "Nur Minikarte", "Mit The Isle öffnen und schließen", "Beenden"},
      {"ru", "Только миникарта", "Открывать и закрывать вместе с The Isle", "Выход"},
      {"zh-Hans", "只显示小地图", "随 The Isle 一起打开和关闭", "退出"},
      {"pl", "Tylko minimapa", "Otwieraj i zamykaj razem z The Isle", "Zakończ"},
      {"it", "Solo la minimappa", "Apri e chiudi insieme a The Isle", "Esci"},
      {"tr", "Sadece mini harita", "The Isle ile birlikte aç ve kapat", "Çıkış"},
      {"uk", "Лише мінікарта", "Відкривати й закривати разом із The Isle", "Вийти"},
      {"ja", "ミニマップのみ", "The Isle と一緒に起動・終了", "終了"},
      {"ko", "미니맵만", "The Isle과 함께 열고 닫기", "종료"},
  };
  for (const auto& row : rows) {
    // Settings holding nothing but lang must still give all thirteen rows.
    const auto entries = tray::menu_entries(Json{{"lang", row.lang}});
    // ASSERT rather than EXPECT, so the indexing below never runs past a shorter list.
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries[0].text, "Skarvel") << row.lang;
    EXPECT_EQ(entries[3].text, "Lat/Long/Alt") << row.lang;
    EXPECT_EQ(entries[6].text, row.so_minimapa) << row.lang;
    EXPECT_EQ(entries[9].text, row.com_jogo) << row.lang;
    EXPECT_EQ(entries[12].text, row.sair) << row.lang;
  }
  // Full rows of two languages with letters outside ASCII.
  const auto& fr = tray::menu_texts("fr");
  // Spot-checks fields the indexes above never reach, and these include accented letters, which
  // are compared byte for byte.
  EXPECT_EQ(fr.abrir, "Ouvrir la fenêtre");
  EXPECT_EQ(fr.d_minimap, "Mini-carte");
  const auto& de = tray::menu_texts("de");
  EXPECT_EQ(de.abrir, "Fenster öffnen");
  EXPECT_EQ(de.d_stats, "Dino-Panel");
  EXPECT_EQ(de.mostrar_tudo, "Alles anzeigen");
}

// The match is exact and case-sensitive: "pt-br", "PT-BR", the bare "pt" and "zh", "de " with its
// trailing space, and the null, number and array values all give English, as does "en" itself.
TEST(TrayMenu, AnythingButAnExactCodeSelectsEnglish) {
  for (const Json& lang : {Json("pt-br"), Json("PT-BR"), Json("pt"), Json("zh"), Json("en"),
                           Json("de "), Json(nullptr), Json(3), Json::array({"de"})}) {
    EXPECT_EQ(tray::menu_texts(lang).sair, "Quit") << lang.dump();
  }
  // An object with no lang key at all also ends in the English Quit at index 12.
  EXPECT_EQ(tray::menu_entries(Json::object())[12].text, "Quit");
}

// A display row stays checked unless its stored value is exactly JSON false, and com_jogo is
// checked only when autoGame is exactly true. For example, coords 1, coords "false" and stats null
// all stay checked; autoGame "true" or 1 leaves com_jogo off; a non-object displays or a top-level
// array gives the defaults.
TEST(TrayMenu, ChecksShowTheStoredChoice) {
  using Checks = std::vector<std::pair<std::string, bool>>;
  const struct {
    Json settings;
    Checks expected;
  } cases[] = {
      {Json{{"displays", {{"minimap", false}, {"coords", 1}}}, {"autoGame", true}},
       {{"d_minimap", false}, {"d_coords", true}, {"d_stats", true}, {"com_jogo", true}}},
      {Json{{"displays", {{"stats", nullptr}, {"coords", "false"}}}, {"autoGame", "true"}},
       {{"d_minimap", true}, {"d_coords", true}, {"d_stats", true}, {"com_jogo", false}}},
      {Json{{"displays", false}, {"autoGame", 1}},
       {{"d_minimap", true}, {"d_coords", true}, {"d_stats", true}, {"com_jogo", false}}},
      {Json::array(), {{"d_minimap", true}, {"d_coords", true}, {"d_stats", true}, {"com_jogo", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(checks(c.settings), c.expected) << c.settings.dump();
}
