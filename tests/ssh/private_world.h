#pragma once

// A world of a test's own for a throwaway account: mounts of its own, where
// /etc is a writable layer over the host's and /run and /var/log start
// empty, and a network of its own with only a loopback. Accounts made,
// passwords set, logins recorded and sshds started in it never reach the
// host; the world goes with its last process, so that a test killed half
// way leaves nothing behind either.

#include <sys/types.h>

#include <string>

namespace trevallion::ssh {

class private_world {
 public:
  /// Moves this process into a new world, once it holds a user id that no
  /// account of the host has and no other world on the host holds. Needs
  /// root, and a process of one thread. Throws std::runtime_error.
  private_world();
  /// Moves this process back into the host's mounts, network and working
  /// folder; the world ends once no process is left in it.
  ~private_world();
  private_world(const private_world&) = delete;
  private_world& operator=(const private_world&) = delete;

  /// The user id held for this world's account, unique on the whole host
  /// while this object lives, so that the processes of the account are told
  /// apart from those of another test's.
  uid_t free_uid() const { return uid_; }

 private:
  uid_t uid_ = 0;
  int uid_claim_ = -1;
  int host_mounts_ = -1;
  int host_network_ = -1;
  int host_folder_ = -1;
};

/// Why no world can be made here (not root; a chroot, whose root is no
/// mount point and so cannot be made private), or empty when one can.
std::string why_no_private_world();

}  // namespace trevallion::ssh
