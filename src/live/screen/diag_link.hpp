#pragma once
// Where the screen readers record diagnostics events ("leitura",
// "desempenho", "lentidao"). Nothing is recorded until the program connects
// the diagnostics recorder with set_screen_diag_record; a recorder must not
// take the live-statistics lock, since it is called while that lock is held.

#include <functional>
#include <string_view>

#include "common/json.hpp"

namespace live {

using ScreenDiagRecord = std::function<void(std::string_view type, const Json& fields)>;

// Connects the recorder (once, at set-up, before the readers start).
void set_screen_diag_record(ScreenDiagRecord record);

// Records one event through the connected recorder, if any.
void screen_diag_record(std::string_view type, const Json& fields);

}  // namespace live
