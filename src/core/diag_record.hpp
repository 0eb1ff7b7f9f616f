#pragma once
// Where every reader reports what it observes to the opt-in diagnostics. The
// diagnostics module installs the real recorder at set-up; until then (and in
// a program or test without one) reports are dropped, as they are while the
// user has not switched diagnostics on.

#include <string_view>

#include "common/json.hpp"

class DiagRecorder {
 public:
  virtual ~DiagRecorder() = default;
  // One event of `type` with its `fields`; dropped silently when it does not
  // pass. Never blocks for longer than two short locks.
  virtual void record(std::string_view type, Json fields) = 0;
};

// Records through the installed recorder, if any.
void diag_record(std::string_view type, Json fields);

// Installs the recorder every later diag_record goes to (nothing: none). The
// recorder must outlive every report made through it.
void set_diag_recorder(DiagRecorder* recorder);
