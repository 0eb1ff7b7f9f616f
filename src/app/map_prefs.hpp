#pragma once
// The map preferences every map page shares, kept in the setting `mapPrefs`:
// served normalised, merged member by member after validation, and sent to
// every page as "map-prefs" after each change.

#include "core/settings.hpp"
#include "common/emitter.hpp"
#include "common/json.hpp"

// MapPrefs {agua, checkpoint, efeito, girar, mmZoom, nomes, offX, offY, pois,
// zonas} built from the stored object, unusable members replaced by defaults.
Json map_prefs_read(const SettingsStore& store);

// Applies the valid members of `patch` (any JSON value) to the current
// preferences, stores the result, emits "map-prefs" and returns it.
Json map_prefs_update(SettingsStore& store, Emitter& emitter, const Json& patch);

// The rotation hot key's action: flips `girar` through map_prefs_update.
Json toggle_map_rotation(SettingsStore& store, Emitter& emitter);
