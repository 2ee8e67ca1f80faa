#pragma once

#include "console/console.h"
#include "noise/noise.h"

namespace trevallion {

/// Shows the login screen on `con` and refuses every login with a burst from
/// `noise`, until the exit keyword or the end of input. Each line is wiped
/// once compared with the keywords, before the screen answers. Returns what
/// `con.finish()` gives.
int run_login_screen(console& con, noise_source& noise);

}  // namespace trevallion
