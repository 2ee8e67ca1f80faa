// The trap account by every way in besides ssh, with Debian's own su,
// runuser and login and their PAM stacks: on a terminal the login screen,
// asked for a command one line and status 1, never a shell; and a home the
// account cannot change, whose files nothing would read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "shell_prompt.h"
#include "trap_test.h"

namespace trevallion::ssh {
namespace {

namespace fs = std::filesystem;
using e2e::piped_run;
using e2e::program_command;
using e2e::terminal_run;

// Debian's nobody: a local user with no rights of its own.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

void run_as_root(const std::vector<std::string>& argv, const std::string& input = "") {
  piped_run run = e2e::run_piped(program_command{argv, {}}, input);
  ASSERT_EQ(run.status(), process_status::exited(0)) << argv[0] << ": " << run.errors;
}

// Ends the login screen as its user would: the exit keyword and a key.
void leave_the_login_screen(terminal_run& run) {
  e2e::reach_the_pause(run);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  run.type("x");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

class ssh_trap_account : public ssh_trap {
 protected:
  // The login screen on a terminal, run by `argv`, left by its exit keyword.
  void expect_the_login_screen(const e2e::terminal_setup& setup) {
    terminal_run run(setup);
    e2e::wait_for_first_screen(run);
    ASSERT_FALSE(HasFatalFailure()) << run.output();
    EXPECT_TRUE(program_runs());
    leave_the_login_screen(run);
  }

  // The error of the account's process removing `name` from its home (0 if
  // it could).
  int error_removing(const std::string& name) const {
    std::string path = host_->home() + "/" + name;
    pid_t child = fork();
    if (child == 0) {
      if (!e2e::become(host_->uid(), host_->gid())) _exit(200);
      _exit(unlink(path.c_str()) == 0 ? 0 : errno);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    return exit_status(wait_status);
  }

  // What the account's process may do in its home: the error of creating
  // `name` there (0 if it could).
  int error_creating(const std::string& name, bool folder) const {
    std::string path = host_->home() + "/" + name;
    pid_t child = fork();
    if (child == 0) {
      if (!e2e::become(host_->uid(), host_->gid())) _exit(200);
      int fd = -1;
      int made = folder ? mkdir(path.c_str(), 0700)
                        : (fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
      _exit(made >= 0 ? 0 : errno);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    return exit_status(wait_status);
  }
};

TEST_F(ssh_trap_account, su_runuser_and_login_on_a_terminal_meet_the_login_screen) {
  const std::string& user = host_->user();
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"/bin/su", user},
           {"/bin/su", "-", user},
           {"/bin/su", "-l", user},
           {"/sbin/runuser", user},
           {"/sbin/runuser", "-", user},
           {"/bin/login", "-f", user},  // as a getty's login does, once the password is right
       }) {
    SCOPED_TRACE(::testing::PrintToString(argv));
    expect_the_login_screen(on_a_terminal(argv));
  }
}

struct command_case {
  std::vector<std::string> argv;
  std::string line;
};

TEST_F(ssh_trap_account, a_command_or_no_terminal_gets_one_line_and_status_1) {
  const std::string& user = host_->user();
  // clang-format off
  const std::vector<command_case> cases = {
      {{"/bin/su", "-c", "id", user}, no_command_line},
      {{"/bin/su", user, "-c", "id"}, no_command_line},
      {{"/bin/su", "-", user, "-c", "id"}, no_command_line},
      {{"/bin/su", "-c", "exec /bin/sh", user}, no_command_line},
      {{"/sbin/runuser", "-l", user, "-c", "id"}, no_command_line},
      {{"/bin/su", user}, no_terminal_line},
      {{"/bin/su", "-", user}, no_terminal_line},
      {{"/sbin/runuser", "-", user}, no_terminal_line},
  };
  // clang-format on
  for (const command_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    piped_run run = e2e::run_piped(program_command{c.argv, {}}, "id\n");
    EXPECT_EQ(run.status(), process_status::exited(1));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.line);
  }
  // On a terminal too, a command is refused.
  terminal_run run(on_a_terminal({"/bin/su", "-c", "id", user}));
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(1));
  EXPECT_EQ(run.output(), "trevallion-shell: this account runs no commands\r\n");
}

// The login shell is not in /etc/shells, so su takes it for a restricted
// one: whoever knows the password may not choose another shell.
TEST_F(ssh_trap_account, someone_with_the_password_gets_no_other_shell) {
  const std::string password = "published-password";
  run_as_root({"/usr/sbin/chpasswd"}, host_->user() + ":" + password + "\n");
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"/bin/su", "-s", "/bin/sh", host_->user()},
           {"/bin/su", "--shell=/bin/sh", "-", host_->user()},
       }) {
    SCOPED_TRACE(::testing::PrintToString(argv));
    e2e::terminal_setup setup = on_a_terminal(argv);
    setup.user = nobody;
    setup.group = nogroup;
    terminal_run run(setup);
    ASSERT_TRUE(run.wait_for_output(0, "Password: ")) << run.output();
    run.type(password + "\r");
    e2e::wait_for_first_screen(run);
    ASSERT_FALSE(HasFatalFailure()) << run.output();
    EXPECT_NE(run.output().find("using restricted shell"), std::string::npos) << run.output();
    leave_the_login_screen(run);
  }
}

// Debian's pam_unix takes an empty password with no question asked
// (nullok): anyone may then be the account, and still meets only the trap.
TEST_F(ssh_trap_account, an_empty_password_lets_su_run_no_command) {
  run_as_root({"/usr/bin/passwd", "-d", host_->user()});
  e2e::terminal_setup setup = on_a_terminal({"/bin/su", "-c", "id", host_->user()});
  setup.user = nobody;
  setup.group = nogroup;
  terminal_run run(setup);
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(1));
  EXPECT_EQ(run.output(), "trevallion-shell: this account runs no commands\r\n");
}

TEST_F(ssh_trap_account, the_account_can_put_nothing_in_its_home) {
  struct stat home {};
  ASSERT_EQ(stat(host_->home().c_str(), &home), 0);
  EXPECT_EQ(home.st_uid, 0U);
  for (const auto& [name, folder] :
       std::vector<std::pair<std::string, bool>>{{".pam_environment", false},
                                                 {".profile", false},
                                                 {".ssh", true},
                                                 {".bash_login", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_creating(name, folder), EACCES);
  }
  // Nor can it take away the one file there, which keeps login quiet.
  EXPECT_EQ(error_removing(".hushlogin"), EACCES);
}

// A console's login (a getty's, or login -f) shows the motd and "Last
// login: ... from ADDRESS" before the session: the real system, and the
// last visitor's address. The guide's root-owned ~/.hushlogin keeps both
// away, and everything else Debian's PAM would say on opening the session.
TEST_F(ssh_trap_account, login_tells_neither_the_motd_nor_the_last_login) {
  // The world's own motd (its /etc is the test's), with a line to look for.
  const std::string motd_line = "the host's own message of the day";
  std::ofstream("/etc/motd") << motd_line << "\n";
  const std::string hushlogin = host_->home() + "/.hushlogin";
  const std::vector<std::string> login{"/bin/login", "-h", "192.0.2.7", "-f", host_->user()};
  // Once without it, twice: the second login has a last login to tell.
  fs::rename(hushlogin, host_->directory() + "/hushlogin-aside");
  std::string unhushed;
  for (int i = 0; i < 2; ++i) {
    terminal_run run(on_a_terminal(login));
    e2e::wait_for_first_screen(run);
    ASSERT_FALSE(HasFatalFailure()) << run.output();
    leave_the_login_screen(run);
    unhushed = run.output();
  }
  ASSERT_NE(unhushed.find(motd_line), std::string::npos) << unhushed;
  ASSERT_NE(unhushed.find("Last login:"), std::string::npos) << unhushed;
  ASSERT_NE(unhushed.find("from 192.0.2.7"), std::string::npos) << unhushed;

  fs::rename(host_->directory() + "/hushlogin-aside", hushlogin);
  terminal_run run(on_a_terminal(login));
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure()) << run.output();
  leave_the_login_screen(run);
  EXPECT_EQ(run.output().find(motd_line), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find("Last login"), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find("192.0.2.7"), std::string::npos) << run.output();
}

// Had the account been able to write them: nothing of its own runs, by
// any way in.
TEST_F(ssh_trap_account, files_in_its_home_are_never_run) {
  const std::string drop = writable_folder();
  const std::string marker = drop + "/preload_marker.so";
  fs::copy_file(TREVALLION_PRELOAD_MARKER, marker);
  fs::permissions(marker, fs::perms(0755));
  // The marker leaves its mark wherever it is loaded.
  {
    e2e::terminal_setup setup = on_a_terminal({"/bin/true"});
    setup.program.environment = {"LD_PRELOAD=" + marker};
    setup.user = host_->uid();
    setup.group = host_->gid();
    terminal_run run(setup);
    ASSERT_EQ(run.wait_for_exit(), process_status::exited(0));
    ASSERT_TRUE(fs::exists(drop + "/ran"));
    fs::remove(drop + "/ran");
  }
  fs::create_directory(host_->home() + "/.ssh");
  std::ofstream(host_->home() + "/.pam_environment") << "LD_PRELOAD DEFAULT=" << marker << "\n";
  std::ofstream(host_->home() + "/.ssh/rc") << "touch " << drop << "/rc-ran\n";
  std::ofstream(host_->home() + "/.profile") << "touch " << drop << "/profile-ran\n";

  expect_the_login_screen(client_on_a_terminal({"-tt", "trap"}));
  expect_the_login_screen(on_a_terminal({"/bin/su", "-", host_->user()}));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-T", "trap"}, std::vector<std::string>{"trap", "id"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    piped_run run = e2e::run_piped(program_command{host_->client("ssh", arguments), {}}, "");
    EXPECT_EQ(run.status(), process_status::exited(1));
  }
  for (const char* mark : {"/ran", "/rc-ran", "/profile-ran"}) {
    std::ifstream found(drop + mark);
    std::string where((std::istreambuf_iterator<char>(found)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(fs::exists(drop + mark)) << mark << ", in:\n" << where;
  }
}

// Killed in its pause, where it has the terminal in a mode of its own, the
// login screen can put nothing back: the login shell does.
TEST_F(ssh_trap_account, a_killed_login_screen_leaves_the_terminal_as_it_was) {
  terminal_run run(on_a_terminal({"/bin/su", "-", host_->user()}));
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure());
  e2e::reach_the_pause(run);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(e2e::same_settings(run.settings(), run.settings_before()))
      << "the pause keeps the terminal's settings as they were";
  for (pid_t pid : processes_of(host_->uid()))
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") == host_->program())
      kill(pid, SIGKILL);
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(128 + SIGKILL));
  EXPECT_TRUE(e2e::same_settings(run.settings(), run.settings_before()));
}

// Each process of `uid` as the kernel tells of it (/proc/PID/stat: its
// state, parent, group, session, terminal's foreground group), for a
// failure to show where the job stands.
std::string process_states(uid_t uid) {
  std::string all;
  for (pid_t pid : processes_of(uid)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    all += line + "\n";
  }
  return all;
}

// How many processes of `uid` there are, and how many of them are stopped.
std::pair<int, int> stopped_of(uid_t uid) {
  std::pair<int, int> counts{0, 0};
  for (pid_t pid : processes_of(uid)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t state = line.rfind(") ");
    ++counts.first;
    if (state != std::string::npos && line.compare(state + 2, 1, "T") == 0) ++counts.second;
  }
  return counts;
}

bool all_stopped(uid_t uid) {
  auto [processes, stopped] = stopped_of(uid);
  return processes > 0 && stopped == processes;
}

bool none_stopped(uid_t uid) {
  auto [processes, stopped] = stopped_of(uid);
  return processes > 0 && stopped == 0;
}

// From an interactive shell, `su` to the account is a job like any other:
// Ctrl-Z at the prompt stops it, login shell and all, so that the shell
// takes the terminal back, and `fg` continues all of it.
TEST_F(ssh_trap_account, su_from_a_shell_stops_and_comes_back_as_one_job) {
  e2e::terminal_setup setup = on_a_terminal({});
  setup.program = e2e::interactive_shell("/bin/bash");
  terminal_run run(setup);
  ASSERT_TRUE(e2e::wait_for_shell_prompt(run, 0)) << run.output();
  run.type("/bin/su " + host_->user() + "\r");
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure());
  run.type("\x1a");
  // su stops at once, and the shell reports its job stopped then; fg must
  // wait until the login screen and its shell have stopped too.
  ASSERT_TRUE(e2e::wait_for_stopped_job(run)) << run.output();
  ASSERT_TRUE(wait_until([&] { return all_stopped(host_->uid()); }))
      << process_states(host_->uid());
  std::size_t mark = run.mark();
  run.type("fg\r");
  ASSERT_TRUE(run.wait_for_output(mark, "fg"));
  ASSERT_TRUE(wait_until([&] { return none_stopped(host_->uid()); }))
      << process_states(host_->uid());
  // The screen as it stood, drawn again: the shell's `jobs`, typed after
  // the Ctrl-Z, was the shell's and no login line.
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(e2e::refusals(run), 0u) << run.picture();
  e2e::reach_the_pause(run);
  ASSERT_FALSE(HasFatalFailure());
  mark = run.mark();
  run.type("x");
  ASSERT_TRUE(e2e::wait_for_shell_prompt(run, mark)) << run.output().substr(mark);
  run.type("exit\r");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

}  // namespace
}  // namespace trevallion::ssh
