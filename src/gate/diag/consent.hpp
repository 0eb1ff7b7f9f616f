#pragma once
// Consent: the user accepts the terms once and may switch diagnostics off
// and on later; both live in the settings ("consent_diag", "diag_envio").

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "core/settings.hpp"
#include "gate/diag/shared.hpp"

namespace diag {

inline constexpr std::uint64_t terms_version = 1;

// "consent_diag" holds an unsigned "versao_termos" greater than 0.
bool consent_accepted(const Json& consent);

// {aceito_em, ligado, precisa_aceitar, versao_termos} from the two settings values.
Json diag_state_from(const Json& consent, const Json& envio);

// The acceptance time: "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds.
std::string accepted_at_text(std::int64_t unix_ms);

// The terms are accepted and "diag_envio" is not false.
bool sending_chosen(const Json& consent, const Json& envio);

// Whether a restart reading this settings file text would choose sending
// (a missing or unreadable file gives the defaults, which do not).
bool file_chooses_sending(const std::optional<std::string>& text);

// The folder is set, the terms are accepted and "diag_envio" is not false.
bool diag_sending_allowed(const SettingsStore& settings, const Shared& shared);

// The settings say off but their file would read on at a restart (the save
// failed, a full disk): saves again, then tells whether that is still so.
bool switch_off_unsaved(SettingsStore& settings);

// At set-up, before recording is switched on: a switch-off that only the
// diagnostics folder kept (the settings could not be saved then) is the
// user's last word, so it goes into the settings.
void keep_recorded_switch_off(SettingsStore& settings, Shared& shared);

Json diag_state_json(const SettingsStore& settings);

// The three page commands; each replies with diag_state_json.
Json cmd_diag_estado(const SettingsStore& settings);
Json cmd_diag_aceitar(SettingsStore& settings, Shared& shared, std::int64_t now_unix_ms);
// Off runs `forget` (diag_forget with the program's forget thread); on, like
// accepting, ends an earlier switch-off's record, so a restart keeps it on.
Json cmd_diag_ligar(SettingsStore& settings, Shared& shared, bool ligado, const std::function<void()>& forget);

}  // namespace diag
