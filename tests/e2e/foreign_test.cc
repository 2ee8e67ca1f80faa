// A build for another architecture, run under QEMU's user-mode emulator
// beside this machine's POSIX build: through pipes it must write the same
// bytes and end with the same status (the pipe tests, built into this
// binary too, compare it with the model); its trap shell, linked
// statically, must start the login screen beside it on a terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "dialogues.h"
#include "login_screens.h"
#include "process_status.h"
#include "tested_program.h"

namespace trevallion::e2e {
namespace {

class both_builds : public ::testing::TestWithParam<dialogue> {};

TEST_P(both_builds, write_the_same_bytes_and_end_alike) {
  piped_run native = run_piped(GetParam().input);
  piped_run foreign = run_piped(tested_program(), GetParam().input);
  EXPECT_EQ(foreign.output.size(), native.output.size());
  EXPECT_TRUE(foreign.output == native.output) << "the outputs differ";
  EXPECT_EQ(foreign.errors, native.errors);
  EXPECT_EQ(foreign.status(), native.status());
  EXPECT_EQ(foreign.status(), process_status::exited(0));
}

INSTANTIATE_TEST_SUITE_P(dialogues, both_builds, ::testing::ValuesIn(piped_dialogues()),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder of the test's own, removed with all it holds.
class scratch_folder {
 public:
  scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trevallion-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The shell, copied into a folder of its own, with a stand-in beside it
// where it looks for the login screen: QEMU's user-mode emulator cannot
// follow an execve() into another foreign program (only the kernel's
// binfmt_misc, set up for the whole machine, could), so the stand-in, a
// script the kernel runs itself, runs the foreign login screen under the
// emulator. What the shell does is its own: it finds its own path, starts
// the file beside it with its cleaned environment, and watches it.
std::filesystem::path shell_beside_a_stand_in(const foreign_build& build,
                                              const std::filesystem::path& folder) {
  std::filesystem::path shell = folder / "trevallion-shell";
  std::filesystem::copy_file(build.shell, shell);
  std::filesystem::path stand_in = folder / "trevallion";
  std::ofstream script(stand_in);
  script << "#!/bin/sh\nexec";
  for (const std::string& word : emulator_command(build)) script << " '" << word << "'";
  script << " '" << build.program << "' \"$@\"\n";
  script.close();
  std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
  return shell;
}

TEST(foreign_trap_shell, starts_the_login_screen_beside_it_on_a_terminal) {
  foreign_build build = foreign_build_named();
  scratch_folder folder;
  terminal_setup setup;
  setup.program = under_emulator(build, shell_beside_a_stand_in(build, folder.path()).string());
  terminal_run run(setup);
  wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure()) << "the terminal got:\n" << run.output();
  refuse(run, "root");
  reach_the_pause(run);
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

}  // namespace
}  // namespace trevallion::e2e
