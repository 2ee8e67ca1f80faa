#include "private_world.h"

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace trevallion::ssh {
namespace {

// Debian leaves these to accounts made by hand; one the host has is passed over.
constexpr uid_t first_uid = 59000;
constexpr uid_t last_uid = 59999;

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

bool host_has(uid_t id) {
  passwd user{};
  group group_entry{};
  passwd* user_found = nullptr;
  group* group_found = nullptr;
  std::string strings(16384, '\0');
  getpwuid_r(id, &user, strings.data(), strings.size(), &user_found);
  getgrgid_r(id, &group_entry, strings.data(), strings.size(), &group_found);
  return user_found != nullptr || group_found != nullptr;
}

// A name bound in the host's abstract socket space is held by the kernel
// for as long as the socket is open, and by one socket at a time: a claim
// that ends with the process, however it ends.
int claim(uid_t id) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  std::string name = "trevallion-test-account-" + std::to_string(id);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(&address.sun_path[1], name.data(), name.size());
  auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0) return fd;
  close(fd);
  return -1;
}

void mount_or_fail(const char* source, const char* target, const char* type, unsigned long flags,
                   const char* options) {
  if (mount(source, target, type, flags, options) != 0) fail(std::string("mount ") + target);
}

void make_folder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0) fail("mkdir " + path);
}

void bring_up_loopback() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  if (!up) fail("bring up the loopback");
}

// The login records that sshd, su and login keep, which they write to only
// where they are there: what the host has, empty, with its owners and modes.
struct record {
  std::string path;
  struct stat host;
};

std::vector<record> login_records_of_the_host() {
  std::vector<record> records;
  for (const char* name : {"lastlog", "wtmp", "btmp", "faillog"}) {
    record found{std::string("/var/log/") + name, {}};
    if (stat(found.path.c_str(), &found.host) == 0) records.push_back(found);
  }
  return records;
}

void make_empty(const record& like) {
  int fd = open(like.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("create " + like.path);
  bool made = fchown(fd, like.host.st_uid, like.host.st_gid) == 0 &&
              fchmod(fd, like.host.st_mode & 07777) == 0;
  close(fd);
  if (!made) fail("chown " + like.path);
}

int open_or_fail(const char* path, int flags) {
  int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) fail(std::string("open ") + path);
  return fd;
}

}  // namespace

std::string why_no_private_world() {
  if (geteuid() != 0) return "a world of one's own takes root";
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    if (fields >> id >> parent >> device >> root >> mount_point && mount_point == "/") return {};
  }
  return "the root is no mount point here (a chroot), so no mounts can be made private";
}

private_world::private_world() {
  for (uid_t id = first_uid; id <= last_uid && uid_claim_ < 0; ++id) {
    if (host_has(id)) continue;
    uid_claim_ = claim(id);
    uid_ = id;
  }
  if (uid_claim_ < 0) throw std::runtime_error("no user id left for a test's account");
  host_mounts_ = open_or_fail("/proc/self/ns/mnt", O_RDONLY);
  host_network_ = open_or_fail("/proc/self/ns/net", O_RDONLY);
  host_folder_ = open_or_fail(".", O_RDONLY | O_DIRECTORY);
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) fail("unshare");
  // Nothing mounted here propagates back to the host.
  mount_or_fail(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  mount_or_fail("world", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
  make_folder("/run/world", 0700);
  make_folder("/run/world/etc", 0755);
  make_folder("/run/world/work", 0700);
  mount_or_fail("world", "/etc", "overlay", 0,
                "lowerdir=/etc,upperdir=/run/world/etc,workdir=/run/world/work");
  // sshd's privilege separation.
  make_folder("/run/sshd", 0755);
  std::vector<record> records = login_records_of_the_host();
  mount_or_fail("world", "/var/log", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
  for (const record& each : records) make_empty(each);
  bring_up_loopback();
}

private_world::~private_world() {
  // Back in the host's namespaces, the working folder is the root: it is
  // put back as it was.
  if (setns(host_network_, CLONE_NEWNET) != 0 || setns(host_mounts_, CLONE_NEWNS) != 0 ||
      fchdir(host_folder_) != 0)
    std::terminate();  // Carrying on in the world would run the next test's steps there.
  for (int fd : {host_folder_, host_network_, host_mounts_, uid_claim_}) close(fd);
}

}  // namespace trevallion::ssh
