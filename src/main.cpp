#include "login/login_screen.h"
#include "noise/noise.h"

#ifdef _WIN32
#include "console/windows/windows_console.h"
#else
#include "console/posix/posix_console.h"
#include "console/posix/private_memory.h"
#endif

int main() {
#ifdef _WIN32
  trevallion::windows_console console(trevallion::standard_windows_streams());
#else
  // Before anything is typed.
  trevallion::make_memory_private();
  trevallion::posix_console console(trevallion::standard_streams());
#endif
  trevallion::noise_source noise;
  return trevallion::run_login_screen(console, noise);
}
