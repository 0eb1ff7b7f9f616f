/*
 * Reads and changes the diagnostics consent kept in the settings store. consent_accepted and
 * sending_chosen define the rule, which is applied to the values in memory, to the text of the
 * saved file, or to the state reported to the page. The commands write through settings_set_key,
 * so each change is saved before the reply. Switching on also ends any switch-off record under the
 * shared file lock. switch_off_unsaved compares memory with the file, re-read under the settings
 * folder's lock, to find a switch-off that never reached disk.
 */
#include "gate/diag/consent.hpp"

#include <ctime>

#include "common/file_io.hpp"
#include "gate/diag/forget.hpp"

namespace diag {
namespace {

// Switched on: an earlier switch-off's record no longer speaks for the user.
void end_record_of_switch_off(Shared& shared) {
  // end_switch_off_record takes no lock itself, so the caller holds file_lock around it.
  std::lock_guard guard(shared.file_lock);
  (void)end_switch_off_record(shared);
}

// Missing keys come back as null, and null consent counts as not accepted.
bool memory_chooses_sending(const SettingsStore& settings) {
  return sending_chosen(settings_get_path(settings, {"consent_diag"}), settings_get_path(settings, {"diag_envio"}));
}

// The shared folder lock makes the read see either the old text or a complete new text.
bool saved_file_chooses_sending(const SettingsStore& settings) {
  std::optional<std::string> text;
  {
    // Never between another writer's direct write and its end.
    FolderLock between_processes(settings.path().parent_path(), FolderLock::Kind::shared);
    text = read_file(settings.path());
  }
  return file_chooses_sending(text);
}

}  // namespace

bool consent_accepted(const Json& consent) {
  if (!consent.is_object()) return false;
  const auto version = consent.find("versao_termos");
  if (version == consent.end() || !version->is_number_integer()) return false;
  // A whole number above 0, whichever integer kind holds it.
  return version->is_number_unsigned() ? version->get<std::uint64_t>() > 0 : version->get<std::int64_t>() > 0;
}

bool sending_chosen(const Json& consent, const Json& envio) {
  // Only an explicit false switches off: a null, a missing value, true or a string all count as on
  // once the terms are accepted.
  return consent_accepted(consent) && envio != Json(false);
}

bool file_chooses_sending(const std::optional<std::string>& text) {
  // The decision uses the same merge a restart would use. A missing file becomes empty text, and
  // so gives the defaults.
  const Json settings = settings_from_file_text(text.value_or(std::string()));
  return sending_chosen(settings.value("consent_diag", Json()), settings.value("diag_envio", Json()));
}

Json diag_state_from(const Json& consent, const Json& envio) {
  const bool accepted = consent_accepted(consent);
  Json accepted_at = nullptr;
  // aceito_em is copied as it is, whatever its type, and is null when absent. precisa_aceitar does
  // not depend on diag_envio.
  if (consent.is_object()) {
    if (const auto at = consent.find("aceito_em"); at != consent.end()) accepted_at = *at;
  }
  return Json{{"aceito_em", accepted_at},
              {"ligado", sending_chosen(consent, envio)},
              {"precisa_aceitar", !accepted},
              {"versao_termos", terms_version}};
}

std::string accepted_at_text(std::int64_t unix_ms) {
  // Floor division, so a time just before 1970 falls in the right second.
  std::int64_t seconds = unix_ms / 1000;
  // For example, -1 ms: -1 / 1000 is 0 and the remainder is -1, so seconds becomes -1, giving
  // "1969-12-31T23:59:59Z".
  if (unix_ms % 1000 < 0) --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool diag_sending_allowed(const SettingsStore& settings, const Shared& shared) {
  return shared.dir().has_value() && memory_chooses_sending(settings);
}

bool switch_off_unsaved(SettingsStore& settings) {
  // The save is retried only when memory says off but the file would say on. The second read tells
  // whether that retry reached disk; true means the switch-off is still unsaved.
  if (memory_chooses_sending(settings) || !saved_file_chooses_sending(settings)) return false;
  settings_save(settings);
  return saved_file_chooses_sending(settings);
}

void keep_recorded_switch_off(SettingsStore& settings, Shared& shared) {
  // A switch-off is written only when a record exists and memory still says on. settings_set_key
  // saves it at once.
  if (!switch_off_on_record(shared) || !memory_chooses_sending(settings)) return;
  settings_set_key(settings, "diag_envio", false);
  if (shared.log) shared.log("desligamento anterior nao estava nas configuracoes; diagnosticos seguem desligados");
}

Json diag_state_json(const SettingsStore& settings) {
  return diag_state_from(settings_get_path(settings, {"consent_diag"}), settings_get_path(settings, {"diag_envio"}));
}

Json cmd_diag_estado(const SettingsStore& settings) { return diag_state_json(settings); }

Json cmd_diag_aceitar(SettingsStore& settings, Shared& shared, std::int64_t now_unix_ms) {
  // Two separate saves, consent first. The switch-off record is ended only after the settings say
  // on.
  settings_set_key(settings, "consent_diag",
                   Json{{"versao_termos", terms_version}, {"aceito_em", accepted_at_text(now_unix_ms)}});
  settings_set_key(settings, "diag_envio", true);
  end_record_of_switch_off(shared);
  shared.enabled = true;
  return diag_state_json(settings);
}

// Switching off leaves shared.enabled to forget. Switching on recomputes it from the folder and
// the consent, so it stays false while the terms are not accepted.
Json cmd_diag_ligar(SettingsStore& settings, Shared& shared, bool ligado, const std::function<void()>& forget) {
  settings_set_key(settings, "diag_envio", ligado);
  if (ligado) {
    end_record_of_switch_off(shared);
    shared.enabled = diag_sending_allowed(settings, shared);
  } else if (forget) {
    forget();
  }
  return diag_state_json(settings);
}

}  // namespace diag
