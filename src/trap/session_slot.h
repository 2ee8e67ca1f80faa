#pragma once

// One of a fixed number of slots for the sessions of an account, held by
// the kernel: an abstract Unix socket bound to a name of the slot's. No
// file stands for it, so the account can neither write nor remove one;
// the kernel lets it go when the process holding it ends, however it ends.

#include <optional>
#include <string>
#include <string_view>

namespace trevallion::trap {

class session_slot {
 public:
  /// Takes the first free slot of `count`, named `prefix` and the slot's
  /// number (0 to count - 1) in the abstract namespace; none when every one
  /// is held (or no socket can be made). The socket is close-on-exec, so
  /// that a program started under it does not hold it.
  static std::optional<session_slot> take(std::string_view prefix, int count);

  ~session_slot();
  session_slot(session_slot&& other) noexcept;
  session_slot& operator=(session_slot&& other) noexcept;
  session_slot(const session_slot&) = delete;
  session_slot& operator=(const session_slot&) = delete;

  /// The slot's number.
  int number() const { return number_; }
  /// The socket that holds it.
  int fd() const { return fd_; }

 private:
  session_slot(int fd, int number) : fd_(fd), number_(number) {}

  int fd_ = -1;
  int number_ = -1;
};

/// The prefix of the slots of account `uid`: `name`, the uid, and a slash
/// on each side ("trevallion-shell/1001/").
std::string slot_prefix(std::string_view name, unsigned uid);

}  // namespace trevallion::trap
