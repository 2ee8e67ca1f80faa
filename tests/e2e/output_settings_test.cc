// The program's own settings turn output processing on for its run, however
// the terminal was left (`stty raw` or `-opost`, as some serial setups leave
// it), and give back what they found.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "login_screens.h"

namespace trevallion::e2e {
namespace {

struct stty_case {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const stty_case& c, std::ostream* out) { *out << c.name; }

class started_after_stty : public ::testing::TestWithParam<stty_case> {};

TEST_P(started_after_stty, shows_each_screen_and_gives_the_settings_back) {
  terminal_setup setup;
  setup.stty = GetParam().arguments;
  terminal_run run(setup);
  ASSERT_EQ(run.settings_before().c_oflag & OPOST, 0u) << "stty left output processing on";
  wait_for_first_screen(run);
  refuse(run, "sw0rdfish");
  refuse(run, "again");
  reach_the_pause(run);
  EXPECT_TRUE(shows(run.shown(),
                    {"", "", texts().refusal, "", prompt_with("kwint"), "", texts().farewell_line},
                    0, true));
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()))
      << "the settings found are not back";
}

INSTANTIATE_TEST_SUITE_P(settings, started_after_stty,
                         ::testing::Values(stty_case{"raw", {"raw"}},
                                           stty_case{"opost_off", {"-opost"}},
                                           stty_case{"opost_off_onlcr_off", {"-opost", "-onlcr"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trevallion::e2e
