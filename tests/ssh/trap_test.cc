#include "trap_test.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace trevallion::ssh {

namespace fs = std::filesystem;

// A child killed by a signal gives -1, which no real exit status (0 to 255) can equal.
int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is asked before the clock, so even a zero limit tries it once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

fd_closer::~fd_closer() {
  if (fd_ >= 0) close(fd_);
}

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

int connect_to_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback_address(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

void ssh_trap::SetUp() {
  std::string why = why_no_trap_host();
  if (!why.empty()) GTEST_SKIP() << why;
  block_ = guide_block(TREVALLION_DEPLOYING_GUIDE);
  host_ = std::make_unique<trap_host>(block_, TREVALLION_PROGRAM, shell_under_test());
}

void ssh_trap::TearDown() {
  // Read the log before the reset, which deletes the host's files.
  if (host_ && HasFailure()) std::cerr << "sshd's log:\n" << host_->sshd_log();
  host_.reset();
}

e2e::terminal_setup ssh_trap::on_a_terminal(const std::vector<std::string>& argv) const {
  e2e::terminal_setup setup;
  setup.program = e2e::program_command{argv, {}};
  setup.unusual_settings = false;
  setup.further_processes = [account = host_->uid()] { return processes_of(account); };
  return setup;
}

e2e::terminal_setup ssh_trap::client_on_a_terminal(
    const std::vector<std::string>& arguments) const {
  return on_a_terminal(host_->client("ssh", arguments));
}

bool ssh_trap::program_runs() const {
  for (pid_t pid : processes_of(host_->uid())) {
    // A process may exit during the scan; its link then reads as an empty path and matches
    // nothing.
    std::error_code unreadable;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable) == host_->program())
      return true;
  }
  return false;
}

std::string ssh_trap::writable_folder() const {
  std::string folder = host_->directory() + "/drop";
  fs::create_directory(folder);
  // A group of -1 leaves the group unchanged.
  if (chown(folder.c_str(), host_->uid(), static_cast<gid_t>(-1)) != 0)
    throw std::runtime_error("chown " + folder);
  return folder;
}

}  // namespace trevallion::ssh
