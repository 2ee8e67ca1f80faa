#pragma once

// One of a fixed number of an account's session slots, held by the kernel:
// an abstract Unix socket bound to the slot's name. No file stands for it, so
// the account can neither write nor remove one, and the kernel frees it when
// its holder ends, however it ends.

#include <optional>
#include <string>
#include <string_view>

namespace trevallion::trap {

class session_slot {
 public:
  /// Takes the first free of `count` slots, named `prefix` and the number (0
  /// to count - 1); none when all are held or no socket can be made. The
  /// socket is close-on-exec: a program started under it does not hold it.
  static std::optional<session_slot> take(std::string_view prefix, int count);

  ~session_slot();
  session_slot(session_slot&& other) noexcept;
  session_slot& operator=(session_slot&& other) noexcept;
  session_slot(const session_slot&) = delete;
  session_slot& operator=(const session_slot&) = delete;

  int number() const { return number_; }
  int fd() const { return fd_; }

 private:
  session_slot(int fd, int number) : fd_(fd), number_(number) {}

  int fd_ = -1;
  int number_ = -1;
};

/// `name`, the uid, and a slash on each side ("trevallion-shell/1001/").
std::string slot_prefix(std::string_view name, unsigned uid);

}  // namespace trevallion::trap
