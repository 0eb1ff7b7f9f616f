#pragma once
// The program's shared application state: the settings store and the last
// live payloads, which windows that open late are sent again.

#include <memory>
#include <mutex>
#include <optional>

#include "core/settings.hpp"
#include "common/json.hpp"

// One payload slot, locked only to store, take or copy the value.
class PayloadSlot {
 public:
  void store(Json value) {
    std::lock_guard guard(lock_);
    value_ = std::move(value);
  }
  std::optional<Json> copy() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void clear() {
    std::lock_guard guard(lock_);
    value_.reset();
  }

 private:
  mutable std::mutex lock_;
  std::optional<Json> value_;
};

struct AppState {
  std::shared_ptr<SettingsStore> settings;
  PayloadSlot last_coord;  // last coord-update payload
  PayloadSlot last_dino;   // last dino-update payload
};
