#pragma once

#include "console/console.h"
#include "noise/noise.h"

namespace trevallion {

/// Shows an imitation login screen on `con` and refuses every login typed
/// there with a burst from `noise`, until the exit keyword is typed or input
/// ends. Nothing typed is kept beyond the next line read. Returns the exit
/// status that `con.finish()` gives.
int run_login_screen(console& con, noise_source& noise);

}  // namespace trevallion
