// Drives the whole login screen with arbitrary input and checks it against
// the promise written again in login_model: each line read gets exactly its
// answer, only a line that is exactly the exit keyword ends the run, the
// lines handed over are the input's own, each wait is handed the screen as
// it stands, nothing typed outlives its line, and the status tells whether
// a read failed. The same model runs in the unit tests over the seeds here
// and a few thousand generated sessions.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "model/login_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<std::string> fault = trevallion::check_login_session(std::span(data, size));
  if (fault) {
    std::fprintf(stderr, "login screen fault: %s\n", fault->c_str());
    std::abort();
  }
  return 0;
}
