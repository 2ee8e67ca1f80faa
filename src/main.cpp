#include "login/login_screen.h"
#include "noise/noise.h"

#ifdef _WIN32
#include "console/windows/windows_console.h"
#else
#include "confine/allowed_calls.h"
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
  // Set up: from here on only what the login screen asks of the kernel.
  trevallion::confine::confine(trevallion::confine::login_screen_calls());
#endif
  trevallion::noise_source noise;
  return trevallion::run_login_screen(console, noise);
}
