#include "trap/session_clock.h"

namespace trevallion::trap {

session_end session_clock::due(time_point now) const {
  const time_point idle_end = idle_.due();
  if (now < idle_end && now < whole_end_) return session_end::none;
  return idle_end <= whole_end_ ? session_end::idle : session_end::whole_time;
}

}  // namespace trevallion::trap
