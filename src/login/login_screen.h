#pragma once

#include "console/console.h"
#include "noise/noise.h"

namespace trevallion {

/// Shows an imitation login screen on `con` and refuses every login typed
/// there with a burst from `noise`, until the exit keyword is typed or input
/// ends. Each line is wiped from memory once it has been compared with the
/// keywords, before the screen answers it. Returns the exit status that
/// `con.finish()` gives.
int run_login_screen(console& con, noise_source& noise);

}  // namespace trevallion
