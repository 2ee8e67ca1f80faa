// The trap account over the real sshd, as visitors' clients and the host's
// admin meet it: the pictures of the noise in the locale the client sends
// (SendEnv and AcceptEnv as Debian ships them), and the login shell ended
// by SIGTERM or SIGHUP, as a shutdown or an admin's `kill` sends them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "cp437.h"
#include "login_screens.h"
#include "plain_noise.h"
#include "sent_bytes.h"
#include "trap_test.h"

namespace trevallion::ssh {
namespace {

using e2e::as_sent_on;
using e2e::first_bell_only;

namespace fs = std::filesystem;
using e2e::terminal_run;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Debian's ssh_config sends these to every host, and its sshd_config takes them.
const std::string debian_send_env = "SendEnv LANG LC_*";
// Where a person types at the screen, it is emptied in place before a burst
// (the cursor's row, then up to the cursor), the burst starts in the top
// left corner, and the screen is emptied and cleared after it.
const std::string empty_in_place = "\x1b[2K\x1b[1J";
const std::string cursor_home = "\x1b[H";
const std::string clear_after = empty_in_place + "\x1b[H\x1b[2J\x1b[3J";
// How long "within seconds" may take on a loaded machine.
constexpr seconds signal_guard{10};

// The burst written after the line `typed`, or "<not found>".
std::string burst_after(const std::string& written, const std::string& typed) {
  std::string start = e2e::prompt_with(typed) + empty_in_place + cursor_home;
  std::size_t begin = written.find(start);
  if (begin == std::string::npos) return "<not found>";
  begin += start.size();
  std::size_t end = written.find(clear_after, begin);
  return end == std::string::npos ? "<not found>" : written.substr(begin, end - begin);
}

bool all_ascii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

struct locale_case {
  const char* name;
  std::string lang;  // empty: LANG set to nothing, which counts as unset
  std::vector<std::string> others;
  bool utf8;
};

void PrintTo(const locale_case& c, std::ostream* out) { *out << c.name; }

class pictures_over_ssh : public ssh_trap, public ::testing::WithParamInterface<locale_case> {};

// The client's locale, in whatever variable it is set, reaches the program
// through sshd and the login shell: a UTF-8 one gets the pictures of code
// page 437 (from the system's own converter), any other one an ASCII
// look-alike for each byte.
TEST_P(pictures_over_ssh, the_client_meets_the_pictures_its_locale_asks_for) {
  const locale_case& c = GetParam();
  e2e::terminal_setup setup = client_on_a_terminal({"-tt", "-o", debian_send_env, "trap"});
  setup.lang = c.lang;
  setup.program.environment = c.others;
  terminal_run client(setup);
  e2e::wait_for_first_screen(client);
  ASSERT_FALSE(HasFatalFailure());
  e2e::refuse(client, "x");
  ASSERT_FALSE(HasFatalFailure());

  std::string burst = first_bell_only(e2e::plain_noise().next_burst());
  std::string as_pictures = as_sent_on(e2e::cp437_as_utf8(burst));
  ASSERT_NE(as_pictures, as_sent_on(burst)) << "a burst whose pictures tell the cases apart";
  std::string shown = burst_after(client.output(), "x");
  if (c.utf8) {
    EXPECT_EQ(shown, as_pictures);
  } else {
    EXPECT_TRUE(all_ascii(shown)) << shown;
    EXPECT_EQ(shown.size(), as_sent_on(burst).size()) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(
    client_locales, pictures_over_ssh,
    ::testing::Values(
        // As macOS's terminal sets it, and its ssh sends it, with no LANG.
        locale_case{"lc_ctype_utf8_alone", "", {"LC_CTYPE=UTF-8"}, true},
        locale_case{"lc_ctype_over_lang", "C", {"LC_CTYPE=C.UTF-8"}, true},
        locale_case{"lc_ctype_c_over_lang", "C.UTF-8", {"LC_CTYPE=C"}, false},
        locale_case{"lang_utf8", "C.UTF-8", {}, true}, locale_case{"lang_c", "C", {}, false},
        locale_case{"lc_all_over_lang", "C", {"LC_ALL=C.UTF-8"}, true},
        locale_case{
            "lc_all_c_over_the_others", "C.UTF-8", {"LC_ALL=C", "LC_CTYPE=C.UTF-8"}, false}),
    [](const ::testing::TestParamInfo<locale_case>& info) { return info.param.name; });

// The account's login shell, once it has started the program.
pid_t login_shell_of(const trap_host& host) {
  for (pid_t pid : processes_of(host.uid())) {
    std::error_code unreadable;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable) == host.shell())
      return pid;
  }
  return -1;
}

struct ending_signal {
  const char* name;
  int number;
};

const ending_signal ending_signals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

// Over ssh: the screen ends, sshd closes the session, and the client
// returns, within seconds; nothing of the account is left.
TEST_F(ssh_trap, an_ending_signal_to_the_login_shell_closes_the_session) {
  for (const ending_signal& sent : ending_signals) {
    SCOPED_TRACE(sent.name);
    terminal_run client(client_on_a_terminal({"-tt", "trap"}));
    e2e::wait_for_first_screen(client);
    ASSERT_FALSE(HasFatalFailure());
    pid_t shell = login_shell_of(*host_);
    ASSERT_GT(shell, 0);
    auto sent_at = steady_clock::now();
    ASSERT_EQ(kill(shell, sent.number), 0);
    EXPECT_NE(client.wait_for_exit(), process_status::still_running()) << client.output();
    EXPECT_LE(steady_clock::now() - sent_at, signal_guard);
    EXPECT_FALSE(program_runs());
    EXPECT_TRUE(wait_until([&] { return nothing_left(); }, signal_guard));
  }
}

// By `su -`, on a terminal that outlives the session: the terminal has its
// settings back as they were before the program started, and su returns.
TEST_F(ssh_trap, an_ending_signal_to_the_login_shell_puts_the_terminal_back) {
  for (const ending_signal& sent : ending_signals) {
    SCOPED_TRACE(sent.name);
    terminal_run run(on_a_terminal({"/bin/su", "-", host_->user()}));
    e2e::wait_for_first_screen(run);
    ASSERT_FALSE(HasFatalFailure());
    pid_t shell = login_shell_of(*host_);
    ASSERT_GT(shell, 0);
    auto sent_at = steady_clock::now();
    ASSERT_EQ(kill(shell, sent.number), 0);
    EXPECT_NE(run.wait_for_exit(), process_status::still_running()) << "su: " << run.output();
    EXPECT_LE(steady_clock::now() - sent_at, signal_guard);
    EXPECT_TRUE(e2e::same_settings(run.settings(), run.settings_before()));
    EXPECT_TRUE(wait_until([&] { return nothing_left(); }, signal_guard));
  }
}

}  // namespace
}  // namespace trevallion::ssh
