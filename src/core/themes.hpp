#pragma once
// The built-in catalogue of the overlays' ten colour themes.

#include <string_view>

#include "common/json.hpp"

// The theme list the pages offer: ten ThemeInfo objects {id, name, accent}
// in catalogue order, the four styled ones with {estilo, swatch} as well.
Json theme_list();

// The 14 CSS custom properties of a theme; any id outside the catalogue
// (other letter case, empty, unknown) gives those of `jungle`.
Json theme_vars(std::string_view id);
