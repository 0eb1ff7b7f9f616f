#pragma once
// Where each position fix that carries a heading goes: the heading
// estimator's calibration. The heading module installs its intake once at
// set-up, before the reading thread starts; until then fixes go nowhere.

#include <functional>

namespace live {

// heading in degrees [0, 360); c1, c2, c3 as the packet scan gives them.
using GiroFixFeed = std::function<void(double heading, double c1, double c2, double c3)>;

void set_giro_fix_feed(GiroFixFeed feed);

// Hands one fix to the installed intake; nothing when none is installed.
void feed_giro_fix(double heading, double c1, double c2, double c3);

}  // namespace live
