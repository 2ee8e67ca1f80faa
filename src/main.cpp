#include "console/posix_console.h"
#include "login/login_screen.h"
#include "noise/noise.h"

int main() {
  trevallion::posix_console console(trevallion::standard_streams());
  trevallion::noise_source noise;
  return trevallion::run_login_screen(console, noise);
}
