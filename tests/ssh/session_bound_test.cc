// How many sessions the trap account holds at once, with the real sshd and
// the test build of the login shell (4 at once): the one past the bound is
// refused in one line, and a slot freed is taken again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "trap_test.h"

namespace trevallion::ssh {
namespace {

using e2e::terminal_run;

// A client refused by the login shell: it ends with status 1 and one line.
void expect_refused(terminal_run& client) {
  EXPECT_EQ(client.wait_for_exit(), process_status::exited(1));
  EXPECT_NE(client.output().find(quick_all_slots_held_line), std::string::npos) << client.output();
  EXPECT_EQ(client.output().find(e2e::texts().prompt), std::string::npos) << client.output();
}

TEST_F(quick_ssh_trap, a_session_past_the_bound_is_refused_until_one_ends) {
  std::vector<std::unique_ptr<terminal_run>> sessions;
  for (int i = 0; i < quick_slots; ++i) {
    sessions.push_back(std::make_unique<terminal_run>(client_on_a_terminal({"-tt", "trap"})));
    e2e::wait_for_first_screen(*sessions.back());
    ASSERT_FALSE(HasFatalFailure()) << "session " << i;
  }
  {
    terminal_run past_the_bound(client_on_a_terminal({"-tt", "trap"}));
    expect_refused(past_the_bound);
  }
  // By su too: the bound is the account's, whatever way in.
  {
    terminal_run by_su(on_a_terminal({"/bin/su", "-", host_->user()}));
    expect_refused(by_su);
  }

  // One ends as a visitor may end it; its slot is taken again.
  e2e::reach_the_pause(*sessions[1]);
  ASSERT_FALSE(HasFatalFailure());
  sessions[1]->type(" ");
  EXPECT_EQ(sessions[1]->wait_for_exit(), process_status::exited(0));
  sessions[1] = std::make_unique<terminal_run>(client_on_a_terminal({"-tt", "trap"}));
  e2e::wait_for_first_screen(*sessions[1]);
  ASSERT_FALSE(HasFatalFailure());
  {
    terminal_run past_the_bound_again(client_on_a_terminal({"-tt", "trap"}));
    expect_refused(past_the_bound_again);
  }

  // The others went on as they were.
  for (auto& session : sessions) e2e::refuse(*session, "hunter2");
}

}  // namespace
}  // namespace trevallion::ssh
