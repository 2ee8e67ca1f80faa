#pragma once

// The deployment guide's ssh trap account, set up for real in a world of the
// test's own (private_world.h): a throwaway account with a key of its own,
// and an sshd of the test's own on 127.0.0.1 whose configuration reads the
// deployment guide's block for it first, as the guide's drop-in. The host's
// accounts are never touched.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "private_world.h"

namespace trevallion::ssh {

/// The whole of the file at `path` (empty if it cannot be read).
std::string read_file(const std::string& path);
/// Writes `text` as the whole of the file at `path`; throws
/// std::runtime_error when it cannot.
void write_file(const std::string& path, const std::string& text);

/// Why the trap cannot be set up here (not root, no sshd, ...), or empty
/// when it can.
std::string why_no_trap_host();

/// The lines of the code block that the deployment guide marks as `name`
/// (between `<!-- begin NAME -->` and `<!-- end NAME -->`), as written there;
/// throws when there is none.
std::vector<std::string> guide_code(const std::string& guide_path, const std::string& name);

/// The lines of the deployment guide's sshd_config block, as written there:
/// the drop-in the guide puts under /etc/ssh/sshd_config.d.
std::vector<std::string> guide_block(const std::string& guide_path);

/// The name the deployment guide gives its drop-in there.
inline const std::string guide_drop_in = "00-trevallion-guest.conf";

/// The block for `user`, `program` and the folder of `keys` instead of the
/// deployment guide's account and paths; throws when the block does not name
/// all three.
std::vector<std::string> block_for(const std::vector<std::string>& block, const std::string& user,
                                   const std::string& program, const std::string& keys);

/// An account and an sshd that lets only it in, in a world of their own,
/// which this process enters for as long as the object lives. Everything it
/// made (the sshd, the account's processes, the account, its files) goes
/// with it, also when a test fails or is killed.
class trap_host {
 public:
  /// Sets up the account as the deployment guide's recipe does, with a copy
  /// of `shell` (the login shell) as its shell beside a copy of `program`,
  /// a home of root's (holding only a `.hushlogin` of root's) and its key
  /// in a folder of root's, and starts the sshd
  /// with `block` (the deployment guide's block) adapted to them; returns
  /// once the sshd listens. Throws std::runtime_error on failure.
  trap_host(const std::vector<std::string>& block, const std::string& program,
            const std::string& shell);
  ~trap_host();
  trap_host(const trap_host&) = delete;
  trap_host& operator=(const trap_host&) = delete;

  /// `tool` (ssh, scp or sftp) with the client configuration, then
  /// `arguments`; the host is called `trap` there.
  std::vector<std::string> client(const std::string& tool,
                                  const std::vector<std::string>& arguments) const;

  const std::string& user() const { return user_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  /// The copy of the program the account is given, and of its login shell.
  const std::string& program() const { return program_; }
  const std::string& shell() const { return shell_; }
  /// The account's home.
  const std::string& home() const { return home_; }
  /// The sshd's port on 127.0.0.1.
  int port() const { return port_; }
  /// A folder of the test's own, which the account cannot write to.
  const std::string& directory() const { return directory_; }
  /// What the sshd has logged so far.
  std::string sshd_log() const;

 private:
  void start_sshd(const std::vector<std::string>& block);
  void clean_up() noexcept;

  std::unique_ptr<private_world> world_;
  std::string directory_;
  std::string user_;
  bool user_made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string program_;
  std::string shell_;
  std::string home_;
  int port_ = 0;
  pid_t sshd_ = -1;
};

/// The processes of user `uid`, by pid.
std::vector<pid_t> processes_of(uid_t uid);

/// A free TCP port on 127.0.0.1 at the moment of asking.
int free_port();

}  // namespace trevallion::ssh
