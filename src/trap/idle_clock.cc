#include "trap/idle_clock.h"

namespace trevallion::trap {

// A changed access time means input since the last look, at most
// `access_time_step` before the change could show: the clock counts from
// the look that saw it, and `due` allows for the step.
void idle_clock::look(const timespec& access_time, time_point now) {
  bool first = last_seen_.tv_sec < 0;
  bool changed =
      access_time.tv_sec != last_seen_.tv_sec || access_time.tv_nsec != last_seen_.tv_nsec;
  last_seen_ = access_time;
  if (changed && !first) last_input_ = now;
}

}  // namespace trevallion::trap
