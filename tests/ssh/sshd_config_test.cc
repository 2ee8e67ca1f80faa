// What the real sshd makes of the deployment guide's drop-in, asked as the
// guide tells the admin to ask (`sshd -T -C`), in a world of the test's own
// whose /etc/ssh/sshd_config is Debian's own, as the package ships it; and
// what the guide's check says of the account's paths.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "private_world.h"
#include "trap_host.h"

namespace trevallion::ssh {
namespace {

namespace fs = std::filesystem;

// Debian's sshd_config as openssh-server ships it (its copy before any
// admin's edits), which reads /etc/ssh/sshd_config.d/*.conf on its first
// lines.
const std::string debian_sshd_config = "/usr/share/openssh/sshd_config";
const std::string drop_in_folder = "/etc/ssh/sshd_config.d";
const std::string guide_shell = "/usr/games/trevallion-shell";
const std::string prefix_shell = "/usr/local/bin/trevallion-shell";
// What the guide asks sshd about: its account, from an address of its own.
const std::string connection = "user=guest,host=x,addr=192.0.2.1";
const std::string search_path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

e2e::piped_run run(const std::vector<std::string>& argv) {
  return e2e::run_piped(e2e::program_command{argv, {search_path}}, "");
}

// sshd -T's answer for `who`, keyword to value.
std::map<std::string, std::string> sshd_settings_for(const std::string& who) {
  e2e::piped_run asked = run({"/usr/sbin/sshd", "-T", "-C", who});
  EXPECT_EQ(asked.status(), e2e::process_status::exited(0)) << asked.errors;
  std::map<std::string, std::string> settings;
  std::istringstream lines(asked.output);
  for (std::string line; std::getline(lines, line);) {
    std::size_t space = line.find(' ');
    if (space != std::string::npos) settings.emplace(line.substr(0, space), line.substr(space + 1));
  }
  return settings;
}

// A world whose /etc/ssh holds Debian's sshd_config, a host key of its own,
// no drop-in but the guide's and, after it, the admin's `main_config_end`.
class sshd_in_a_world : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = why_no_trap_host();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(fs::exists(debian_sshd_config)) << "openssh-server ships " << debian_sshd_config;
    world_ = std::make_unique<private_world>();
    // The host's own drop-ins are not the test's: gone in the world only.
    fs::remove_all(drop_in_folder);
    fs::create_directories(drop_in_folder);
    write_file(drop_in_folder + "/" + guide_drop_in,
               joined(guide_block(TREVALLION_DEPLOYING_GUIDE)));
  }

  void configure(const std::string& main_config_end) {
    std::string host_key = "/etc/ssh/trevallion-test-host-key";
    fs::remove(host_key);
    fs::remove(host_key + ".pub");
    e2e::piped_run made =
        run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key});
    ASSERT_EQ(made.wait_status, 0) << made.errors;
    write_file("/etc/ssh/sshd_config",
               read_file(debian_sshd_config) + "HostKey " + host_key + "\n" + main_config_end);
  }

  void TearDown() override { world_.reset(); }

  std::unique_ptr<private_world> world_;
};

// The values the guide says its check must print for the account.
const std::map<std::string, std::string> guide_values = {
    {"forcecommand", guide_shell},
    {"authorizedkeysfile", "/etc/ssh/authorized_keys/%u"},
    {"permituserrc", "no"},
    {"disableforwarding", "yes"},
    {"permittunnel", "no"},
    {"maxsessions", "1"},
    {"unusedconnectiontimeout", "10"},
    {"clientaliveinterval", "5"},
    {"clientalivecountmax", "3"},
    {"persourcemaxstartups", "4"},
};

// An admin's `Match all` at the end of Debian's sshd_config, where the guide
// once had the block appended, sets the same settings otherwise: the
// drop-in, read first, still holds for the account, and the `Match all`
// for everyone else.
TEST_F(sshd_in_a_world, the_drop_in_holds_for_the_account_over_a_later_match_all) {
  configure(
      "Match all\n"
      "    MaxSessions 7\n"
      "    PermitUserRC yes\n"
      "    AuthorizedKeysFile .ssh/authorized_keys .ssh/more_keys\n");
  std::map<std::string, std::string> guest = sshd_settings_for(connection);
  for (const auto& [keyword, value] : guide_values) EXPECT_EQ(guest[keyword], value) << keyword;

  std::map<std::string, std::string> someone =
      sshd_settings_for("user=someone,host=x,addr=192.0.2.1");
  EXPECT_EQ(someone["maxsessions"], "7");
  EXPECT_EQ(someone["permituserrc"], "yes");
  EXPECT_EQ(someone["authorizedkeysfile"], ".ssh/authorized_keys .ssh/more_keys");
  // The drop-in's Match ended with its file: Debian's global settings
  // after the Include stayed global, and are not the account's only.
  EXPECT_EQ(someone["forcecommand"], "none");
  EXPECT_EQ(someone["usepam"], "yes");
}

// A `Match all` above the Include line, where the guide says it wins, does
// win: the check shows it to the admin.
TEST_F(sshd_in_a_world, a_match_above_the_include_shows_in_the_check) {
  configure("");
  write_file("/etc/ssh/sshd_config",
             "Match all\n    MaxSessions 7\n" + read_file("/etc/ssh/sshd_config"));
  EXPECT_EQ(sshd_settings_for(connection)["maxsessions"], "7");
}

struct install_case {
  const char* name;
  std::string installed_at;  // where the login shell is, or "" for nowhere
  std::string account_shell;
  std::string forced_command;
  bool logs_in;
};

void PrintTo(const install_case& c, std::ostream* out) { *out << c.name; }

class guide_check : public sshd_in_a_world, public ::testing::WithParamInterface<install_case> {};

// The guide's check, run as written, tells a login that works from one that
// every login would be refused: it says "the login screen" exactly when the
// account's shell and the forced command are the same file, and there.
TEST_P(guide_check, tells_whether_the_account_gets_the_login_screen) {
  const install_case& c = GetParam();
  configure("");
  // The folders the package and `cmake --install` install into, empty in
  // the world but for the login shell where the case puts it.
  for (const char* folder : {"/usr/games", "/usr/local/bin"})
    ASSERT_EQ(mount("world", folder, "tmpfs", 0, "mode=0755"), 0) << folder;
  if (!c.installed_at.empty()) {
    fs::copy_file(TREVALLION_SHELL, c.installed_at);
    fs::permissions(c.installed_at, fs::perms(0755));
  }
  std::string block = joined(guide_block(TREVALLION_DEPLOYING_GUIDE));
  for (std::size_t at = 0; (at = block.find(guide_shell, at)) != std::string::npos;
       at += c.forced_command.size())
    block.replace(at, guide_shell.size(), c.forced_command);
  write_file(drop_in_folder + "/" + guide_drop_in, block);
  e2e::piped_run made = run({"/usr/sbin/useradd", "--shell", c.account_shell, "--home-dir",
                             "/home/guest", "--no-create-home", "--user-group", "--uid",
                             std::to_string(world_->free_uid()), "guest"});
  ASSERT_EQ(made.wait_status, 0) << made.errors;

  e2e::piped_run checked =
      run({"/bin/bash", "-c", joined(guide_code(TREVALLION_DEPLOYING_GUIDE, "sshd check"))});
  EXPECT_EQ(checked.errors, "");
  bool says_login_screen = checked.output.find("guest: the login screen\n") != std::string::npos;
  bool says_refused = checked.output.find("guest: every login refused") != std::string::npos;
  EXPECT_EQ(says_login_screen, c.logs_in) << checked.output;
  EXPECT_EQ(says_refused, !c.logs_in) << checked.output;
  EXPECT_NE(checked.output.find("forcecommand " + c.forced_command + "\n"), std::string::npos)
      << checked.output;
}

INSTANTIATE_TEST_SUITE_P(
    installs, guide_check,
    ::testing::Values(install_case{"the_package", guide_shell, guide_shell, guide_shell, true},
                      install_case{"a_prefix_with_both_paths_changed", prefix_shell, prefix_shell,
                                   prefix_shell, true},
                      install_case{"a_prefix_with_the_forced_command_left", prefix_shell,
                                   prefix_shell, guide_shell, false},
                      install_case{"a_prefix_with_the_account_shell_left", prefix_shell,
                                   guide_shell, prefix_shell, false},
                      install_case{"nothing_installed", "", guide_shell, guide_shell, false}),
    [](const ::testing::TestParamInfo<install_case>& info) { return info.param.name; });

}  // namespace
}  // namespace trevallion::ssh
