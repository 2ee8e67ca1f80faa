/*
 * Stands up a throwaway sshd on loopback inside a private world, with an account, keys and client
 * settings of its own, so that tests can log in with the system's ssh tools. The constructor
 * builds in a fixed order: world, folder, copied programs, keys, account, then start_sshd with the
 * guide's block as block_for rewrites it. guide_code cuts such blocks out of the deployment guide.
 * clean_up serves both the destructor and a constructor that fails halfway, ending sshd first,
 * then the account's processes, then the world.
 */
#include "trap_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "child_process.h"
#include "private_world.h"

namespace trevallion::ssh {
namespace {

namespace fs = std::filesystem;

// Where Debian's openssh-server and openssh-client put them.
const std::string sshd_path = "/usr/sbin/sshd";
const std::string keygen_path = "/usr/bin/ssh-keygen";
const std::string useradd_path = "/usr/sbin/useradd";
// The guide's block names this account, this program (and the login shell
// beside it) and this folder of keys.
const std::string guide_user = "guest";
const std::string guide_program = "/usr/games/trevallion";
const std::string guide_keys = "/etc/ssh/authorized_keys";
const std::string account_prefix = "trevallion-ssh-";
// The world's own /run, which goes with it.
const std::string folder_base = "/run/";
// The block is an indented code block in the deployment guide.
const std::string indent = "    ";

// Runs a tool of the system's to its end; throws unless it succeeds.
void run(const std::vector<std::string>& argv) {
  e2e::piped_run result = e2e::run_piped(e2e::program_command{argv, {}}, "");
  if (result.status() != e2e::process_status::exited(0))
    throw std::runtime_error(argv[0] + " failed (" + result.status().in_words() +
                             "): " + result.errors);
}

// Adds to `replaced` instead of setting it, so that one counter can run over all the lines of a
// block. The search goes on behind the inserted text, so a `to` that contains `from` is not
// replaced again without end.
void replace_all(std::string& text, const std::string& from, const std::string& to, int& replaced) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
    ++replaced;
  }
}

// For a child of this process. While it runs, waitpid gives 0; once it has ended, the first call
// reaps it and gives its pid, and later calls give -1, so the answer stays false. From then on the
// pid may be another process's and must not be signalled.
bool alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// Lists the processes afresh each round, since one may fork between the listing and its kill. When
// the 30 seconds run out it returns without an error.
void end_processes_of(uid_t uid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (std::vector<pid_t> left = processes_of(uid);
       !left.empty() && std::chrono::steady_clock::now() < deadline; left = processes_of(uid)) {
    for (pid_t pid : left) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// A file that cannot be opened reads as an empty string, not as an error: guide_code then throws
// because it finds no code.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushed here, while a failed write can still be thrown; the stream's destructor would swallow
  // it.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// An empty answer means a trap_host can be made; otherwise it is the reason to skip, the first one
// found.
std::string why_no_trap_host() {
  if (std::string why = why_no_private_world(); !why.empty()) return why;
  for (const std::string& tool : {sshd_path, keygen_path, useradd_path, std::string("/usr/bin/ssh"),
                                  std::string("/usr/bin/scp"), std::string("/usr/bin/sftp")})
    if (access(tool.c_str(), X_OK) != 0) return tool + " is not installed";
  return {};
}

// Markers must match a whole line. Inside them, "    MaxSessions 1" comes out as "MaxSessions 1",
// deeper indentation keeps what exceeds four spaces, and empty lines are dropped.
std::vector<std::string> guide_code(const std::string& guide_path, const std::string& name) {
  const std::string begin = "<!-- begin " + name + " -->";
  const std::string end = "<!-- end " + name + " -->";
  std::istringstream guide(read_file(guide_path));
  std::vector<std::string> code;
  bool inside = false;
  bool ended = false;
  for (std::string line; std::getline(guide, line);) {
    if (line == begin) {
      inside = true;
    } else if (line == end) {
      // An end marker met before its begin leaves this false, so the section counts as absent and
      // the check below throws.
      ended = inside;
      break;
    } else if (inside && line.starts_with(indent)) {
      code.push_back(line.substr(indent.size()));
    } else if (inside && !line.empty()) {
      std::string what = "the guide's " + name;
      what += " has a line outside its code: ";
      what += line;
      throw std::runtime_error(what);
    }
  }
  if (!ended || code.empty()) throw std::runtime_error("no " + name + " in " + guide_path);
  return code;
}

std::vector<std::string> guide_block(const std::string& guide_path) {
  return guide_code(guide_path, "sshd_config block");
}

// Fits the guide's block to this host's account and paths. A block that lacks one of them throws,
// since sshd would otherwise run with settings that do not apply to the test's account.
std::vector<std::string> block_for(const std::vector<std::string>& block, const std::string& user,
                                   const std::string& program, const std::string& keys) {
  std::vector<std::string> adapted;
  int users = 0;
  int programs = 0;
  int key_folders = 0;
  for (std::string line : block) {
    if (line == "Match User " + guide_user) {
      line = "Match User " + user;
      ++users;
    }
    // The program's path is also the start of the login shell's, so this rewrites both:
    // "/usr/games/trevallion-shell" becomes `program` + "-shell". It holds because the constructor
    // names its two copies the same way, side by side.
    replace_all(line, guide_program, program, programs);
    replace_all(line, guide_keys, keys, key_folders);
    adapted.push_back(line);
  }
  if (users != 1 || programs == 0 || key_folders == 0)
    throw std::runtime_error("the guide's block names no account " + guide_user + ", no program " +
                             guide_program + " or no keys in " + guide_keys);
  return adapted;
}

trap_host::trap_host(const std::vector<std::string>& block, const std::string& program,
                     const std::string& shell) {
  try {
    // Made before anything else, so that the folder, the account and /run/sshd below are all made
    // within it.
    world_ = std::make_unique<private_world>();
    // Not under /tmp: sshd takes keys outside the home only from a path
    // whose every folder only root may write to.
    std::string pattern = folder_base + account_prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    // The account passes through it to its home and its programs, and
    // writes to none of them: the guide's recipe, root's throughout.
    fs::permissions(directory_, fs::perms(0755));
    program_ = directory_ + "/trevallion";
    shell_ = directory_ + "/trevallion-shell";
    for (const auto& [from, to] : {std::pair{program, program_}, std::pair{shell, shell_}}) {
      fs::copy_file(from, to);
      fs::permissions(to, fs::perms(0755));
    }
    home_ = directory_ + "/home";
    fs::create_directories(home_);
    fs::permissions(home_, fs::perms(0755));
    // Empty and root's, so that login opens the session quietly.
    write_file(home_ + "/.hushlogin", "");
    fs::permissions(home_ + "/.hushlogin", fs::perms(0644));

    user_ = account_prefix + std::to_string(getpid());
    std::string keys = directory_ + "/authorized_keys";
    fs::create_directories(keys);
    fs::permissions(keys, fs::perms(0755));
    run({keygen_path, "-q", "-t", "ed25519", "-N", "", "-f", directory_ + "/host_key"});
    run({keygen_path, "-q", "-t", "ed25519", "-N", "", "-f", directory_ + "/client_key"});
    // Named after the account, because the guide's AuthorizedKeysFile ends in %u, which sshd
    // replaces with the user's name.
    fs::copy_file(directory_ + "/client_key.pub", keys + "/" + user_);
    // A .pub file starts with the key type, so a host name in front makes it a known_hosts line.
    // "trap" is the HostKeyAlias in the client's settings, which keeps the line valid whatever
    // port sshd gets.
    write_file(directory_ + "/known_hosts", "trap " + read_file(directory_ + "/host_key.pub"));

    run({useradd_path, "--no-create-home", "--home-dir", home_, "--shell", shell_, "--user-group",
         "--uid", std::to_string(world_->free_uid()), user_});
    user_made_ = true;
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> strings{};
    // getpwnam_r returns 0 even when there is no such account, and tells it by a null `found`;
    // hence both checks.
    if (getpwnam_r(user_.c_str(), &entry, strings.data(), strings.size(), &found) != 0 ||
        found == nullptr)
      throw std::runtime_error("no account " + user_ + " after useradd");
    uid_ = entry.pw_uid;
    gid_ = entry.pw_gid;

    // sshd's privilege separation needs it, and the system's own sshd has
    // not necessarily made it.
    fs::create_directories("/run/sshd");
    start_sshd(block_for(block, user_, program_, keys));
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so sshd and the account's
    // processes have to be ended here.
    clean_up();
    throw;
  }
}

void trap_host::start_sshd(const std::vector<std::string>& block) {
  // The port is free when asked, but may be taken before sshd binds it: then
  // sshd ends, and another one is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    // The block is a drop-in, read first, as the guide has it; then Debian's
    // own settings (its /etc/ssh/sshd_config), which the block meets.
    std::string drop_ins = directory_ + "/sshd_config.d";
    fs::create_directories(drop_ins);
    std::ostringstream drop_in;
    for (const std::string& line : block) drop_in << line << "\n";
    write_file((fs::path(drop_ins) / guide_drop_in).string(), drop_in.str());
    std::ostringstream config;
    // sshd keeps the first value it reads for a keyword, so the Include has to stay above the
    // settings that follow.
    config << "Include " << drop_ins << "/*.conf\n"
           << "KbdInteractiveAuthentication no\n"
              "UsePAM yes\n"
              "X11Forwarding yes\n"
              "PrintMotd no\n"
              "AcceptEnv LANG LC_*\n"
              "Subsystem sftp /usr/lib/openssh/sftp-server\n"
              "# The test's own: this address only, this account only, by its key\n"
           << "ListenAddress 127.0.0.1:" << port_ << "\n"
           << "HostKey " << directory_ << "/host_key\n"
           << "PidFile none\n"
              "PasswordAuthentication no\n"
              "AllowUsers "
           << user_ << "\n";
    std::string config_path = directory_ + "/sshd_config";
    write_file(config_path, config.str());
    std::string log_path = directory_ + "/sshd.log";
    // Creates the file, which the child opens without O_CREAT, and empties it of an earlier
    // attempt's "Address already in use", which would be taken for this one's.
    write_file(log_path, "");

    // -D keeps sshd in the foreground, so that the forked pid stays its own, and -e sends its log
    // to stderr, which the child points at the log file.
    std::array<std::string, 5> strings{sshd_path, "-f", config_path, "-D", "-e"};
    // One slot more than there are strings: the last stays null, as execv needs.
    std::array<char*, 6> argv{};
    for (std::size_t i = 0; i < strings.size(); ++i) argv.at(i) = strings.at(i).data();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      int log = open(log_path.c_str(), O_WRONLY | O_APPEND);
      int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      dup2(log, 1);
      dup2(log, 2);
      setsid();
      // A test killed on its time limit takes its sshd with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execv(argv[0], argv.data());
      // Not exit(), which would run the test program's own exit handlers in the child.
      _exit(127);
    }
    sshd_ = pid;
    // The closing full stop makes the port match whole: "port 4022" alone would also be found in
    // "port 40221".
    std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (read_file(log_path).find(listening) != std::string::npos) {
        std::ostringstream client;
        client << "Host trap\n"
               << "  HostName 127.0.0.1\n"
               << "  Port " << port_ << "\n"
               << "  User " << user_ << "\n"
               << "  HostKeyAlias trap\n"
               << "  UserKnownHostsFile " << directory_ << "/known_hosts\n"
               << "  GlobalKnownHostsFile /dev/null\n"
               << "  StrictHostKeyChecking yes\n"
               << "  IdentityFile " << directory_ << "/client_key\n"
               << "  IdentitiesOnly yes\n"
               << "  IdentityAgent none\n"
               << "  BatchMode yes\n"
               << "  EscapeChar none\n"
               << "  ControlMaster no\n"
               << "  ControlPath none\n"
               << "  LogLevel ERROR\n";
        write_file(directory_ + "/ssh_config", client.str());
        return;
      }
      if (!alive(pid)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still alive here means the 30 seconds ran out. Such an sshd is killed and reaped, and the
    // log check below then decides between another attempt and an error.
    if (alive(pid)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    sshd_ = -1;
    if (read_file(log_path).find("Address already in use") == std::string::npos)
      throw std::runtime_error("sshd did not start: " + read_file(log_path));
  }
  throw std::runtime_error("sshd found no free port");
}

trap_host::~trap_host() { clean_up(); }

// Can be called at any stage of construction and more than once: each step looks at what was made
// and then resets it. sshd goes first, so that it starts no new session while the account's
// processes are being killed.
void trap_host::clean_up() noexcept {
  if (sshd_ > 0) {
    kill(sshd_, SIGTERM);
    waitpid(sshd_, nullptr, 0);
    sshd_ = -1;
  }
  // The world ends with its last process: the account's go first.
  if (user_made_) end_processes_of(uid_);
  user_made_ = false;
  world_.reset();
}

// client("ssh", {"-tt", "trap"}) gives /usr/bin/ssh -F <directory>/ssh_config -tt trap. The
// arguments name the host as "trap", the one Host entry in that file.
std::vector<std::string> trap_host::client(const std::string& tool,
                                           const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"/usr/bin/" + tool, "-F", directory_ + "/ssh_config"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::string trap_host::sshd_log() const { return read_file(directory_ + "/sshd.log"); }

std::vector<pid_t> processes_of(uid_t uid) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended since the listing has no status to open; the loop then reads nothing
    // and the process is left out.
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("Uid:")) continue;
      std::istringstream ids(line.substr(4));
      uid_t real = 0;
      uid_t effective = 0;
      // Either id is enough, so a process that has switched just one of them to or from the
      // account is still found.
      if (ids >> real >> effective && (real == uid || effective == uid))
        found.push_back(std::stoi(name));
      break;
    }
  }
  return found;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  // sin_port stays 0, which asks the kernel to pick a free port; getsockname then reads back which
  // one it chose.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (bind(fd, generic, size) != 0 || getsockname(fd, generic, &size) != 0) {
    close(fd);
    throw std::runtime_error("bind to 127.0.0.1");
  }
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace trevallion::ssh
