/*
 * Builds the tray menu as a fixed list of MenuEntry values from one settings JSON. The language
 * row is picked by the lang value, and the check marks come from displays and autoGame. Every
 * lookup tolerates any JSON shape: a non-object settings value, a missing key or a wrong type
 * gives English texts, checked displays and an unchecked autoGame.
 */
#include "app/tray/tray_menu.hpp"

#include <array>
#include <utility>

#include "config/product.hpp"

namespace tray {
namespace {

struct LanguageRow {
  std::string_view code;
  MenuTexts texts;
};

// The fallback for every code not in rows; the fields follow MenuTexts order: d_minimap, d_stats,
// so_minimapa, mostrar_tudo, com_jogo, abrir, sair.
constexpr MenuTexts english{"Minimap", "Dino panel", "Minimap only", "Show all",
                            "Open and close with The Isle", "Open window", "Quit"};

// menu_texts compares codes exactly, so a value such as "pt-br" or "de-DE" gets the english texts.
constexpr std::array<LanguageRow, 12> rows{{
    {"pt-BR", {"Minimapa", "Painel do dino", "Só o minimapa", "Mostrar tudo",
               "Abrir e fechar junto com o The Isle", "Abrir janela", "Sair"}},
    {"es", {"Minimapa", "Panel del dino", "Solo el minimapa", "Mostrar todo",
            "Abrir y cerrar junto con The Isle", "Abrir ventana", "Salir"}},
    {"fr", {"Mini-carte", "Panneau du dino", "Mini-carte seule", "Tout afficher",
            "Ouvrir et fermer avec The Isle", "Ouvrir la fenêtre", "Quitter"}},
    {"de", {"Minikarte", "Dino-Panel", "Nur Minikarte", "Alles anzeigen",
            "Mit The Isle öffnen und schließen", "Fenster öffnen", "Beenden"}},
    {"ru", {"Миникарта", "Панель дино", "Только миникарта", "Показать всё",
            "Открывать и закрывать вместе с The Isle", "Открыть окно", "Выход"}},
    {"zh-Hans", {"小地图", "恐龙面板", "只显示小地图", "全部显示", "随 The Isle 一起打开和关闭",
                 "打开窗口", "退出"}},
    {"pl", {"Minimapa", "Panel dino", "Tylko minimapa", "Pokaż wszystko",
            "Otwieraj i zamykaj razem z The Isle", "Otwórz okno", "Zakończ"}},
    {"it", {"Minimappa", "Pannello del dino", "Solo la minimappa", "Mostra tutto",
            "Apri e chiudi insieme a The Isle", "Apri finestra", "Esci"}},
    {"tr", {"Mini harita", "Dino paneli", "Sadece mini harita", "Hepsini göster",
            "The Isle ile birlikte aç ve kapat", "Pencereyi aç", "Çıkış"}},
    {"uk", {"Мінікарта", "Панель діно", "Лише мінікарта", "Показати все",
            "Відкривати й закривати разом із The Isle", "Відкрити вікно", "Вийти"}},
    {"ja", {"ミニマップ", "恐竜パネル", "ミニマップのみ", "すべて表示", "The Isle と一緒に起動・終了",
            "ウィンドウを開く", "終了"}},
    {"ko", {"미니맵", "공룡 패널", "미니맵만", "모두 표시", "The Isle과 함께 열고 닫기", "창 열기",
            "종료"}},
}};

// A display is shown unless its entry holds exactly the boolean false.
bool is_false(const Json& value) { return value.is_boolean() && !value.get<bool>(); }

// Checked is the default at every level: no object, no displays key, displays not an object, or no
// entry for id. For example {"displays":{"coords":0}} keeps coords checked, since 0 is not the
// boolean false.
bool display_checked(const Json& settings, const std::string& id) {
  if (!settings.is_object() || !settings.contains("displays")) return true;
  const Json& displays = settings["displays"];
  return !displays.is_object() || !displays.contains(id) || !is_false(displays[id]);
}

// The opposite default from displays: checked only for exactly true, so a missing or string value
// shows unchecked, matching handle_tray_menu, which turns such a value on.
bool auto_game_checked(const Json& settings) {
  return settings.is_object() && settings.contains("autoGame") && settings["autoGame"].is_boolean() &&
         settings["autoGame"].get<bool>();
}

// The aggregate order follows MenuEntry: kind, id, text, enabled, checked, children.
MenuEntry text_item(std::string id, std::string_view text, bool enabled = true) {
  return {EntryKind::text, std::move(id), std::string(text), enabled, false, {}};
}
MenuEntry check_item(std::string id, std::string_view text, bool checked) {
  return {EntryKind::check, std::move(id), std::string(text), true, checked, {}};
}
// A default MenuEntry has kind separator, an empty id and empty text.
MenuEntry separator() { return {}; }

}  // namespace

const MenuTexts& menu_texts(const Json& lang) {
  if (lang.is_string()) {
    // get_ref binds to the stored string without copying it; it is reached only after is_string
    // holds.
    const auto& code = lang.get_ref<const std::string&>();
    for (const auto& row : rows)
      if (row.code == code) return row.texts;
  }
  return english;
}

std::vector<MenuEntry> menu_entries(const Json& settings) {
  // value is called only on an object; an absent lang or non-object settings give a null Json,
  // which menu_texts maps to English.
  const Json lang = settings.is_object() ? settings.value("lang", Json()) : Json();
  const MenuTexts& t = menu_texts(lang);
  // The ids here are the ones handle_tray_menu dispatches on; the title entry is disabled and has
  // no handler there.
  return {
      text_item("titulo", config::product_name, false),
      separator(),
      check_item("d_minimap", t.d_minimap, display_checked(settings, "minimap")),
      check_item("d_coords", "Lat/Long/Alt", display_checked(settings, "coords")),
      check_item("d_stats", t.d_stats, display_checked(settings, "stats")),
      separator(),
      text_item("so_minimapa", t.so_minimapa),
      text_item("mostrar_tudo", t.mostrar_tudo),
      separator(),
      check_item("com_jogo", t.com_jogo, auto_game_checked(settings)),
      separator(),
      text_item("abrir", t.abrir),
      text_item("sair", t.sair),
  };
}

}  // namespace tray
