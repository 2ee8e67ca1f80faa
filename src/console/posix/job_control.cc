#include "console/posix/job_control.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace trevallion {

termios own_line_settings(const termios& found) {
  termios settings = found;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  // Enter as sent, CR or LF, whatever the caller or an ssh client set: with
  // -icrnl or igncr a bare CR would never end a line.
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  // LF for a new row, CR for its start: with -opost (`stty raw`) each row
  // would start where the last one ended.
  settings.c_oflag |= OPOST | ONLCR;
  settings.c_oflag &= ~static_cast<tcflag_t>(OCRNL);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

termios own_settings(const termios& found) {
  termios settings = own_line_settings(found);
  // With IXON, Ctrl-S would freeze the screen and Ctrl-Q never arrive.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  return settings;
}

namespace {

constexpr std::array all_signals = {SIGTSTP, SIGCONT, SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct previous_action {
  int signal_number = 0;
  struct sigaction action {};
  bool taken = false;
};

}  // namespace

struct job_control::run_state {
  int terminal = -1;
  erase_at_prompt erase;
  bool has_settings = false;
  termios found{};
  termios own{};
  termios own_line{};
  std::array<previous_action, all_signals.size()> previous{};
  sigset_t mask_before{};
  sigset_t run_mask{};         // the mask while the run lasts
  sigset_t check_mask{};       // that, with every signal taken blocked
  sigset_t background_mask{};  // that, but for the ending signals
  sigset_t hold_mask{};        // the run's, with the stop and the ending signals blocked

  // Written by the code and read by the handlers, or the other way round.
  volatile std::sig_atomic_t phase = static_cast<std::sig_atomic_t>(console_phase::writing);
  // The terminal_mode in force: 0 as found, anything else the program's own.
  volatile std::sig_atomic_t own_mode = 0;
  // Whether the terminal may hold the program's own settings.
  volatile std::sig_atomic_t may_be_own = 0;
  volatile std::sig_atomic_t continues = 0;
  volatile std::sig_atomic_t resizes = 0;
  // A stop or ending signal that came at the prompt, for the code to act on.
  volatile std::sig_atomic_t held = 0;

  // Only async-signal-safe calls in these: the handlers use them.
  bool in_foreground() const {
    pid_t group = tcgetpgrp(terminal);
    // Not the controlling terminal: no job control, so no background either.
    return group == -1 || group == getpgrp();
  }
  void put_found_back() const {
    if (may_be_own != 0) tcsetattr(terminal, TCSANOW, &found);
  }
  void note_continued() {
    if (own_mode != 0 && in_foreground()) tcsetattr(terminal, TCSANOW, settings_for(own_mode));
    continues = continues + 1;
  }
  // At the prompt, with something to erase there: a stop or end waits
  // for the code, unless the terminal is the shell's and nothing is erased.
  bool at_erasing_prompt() const {
    return phase == static_cast<std::sig_atomic_t>(console_phase::at_prompt) && erase.fd >= 0;
  }
  bool holds_signals() const { return at_erasing_prompt() && in_foreground(); }
  void stop_now();
  [[noreturn]] void end_now(int signal_number) const;

  const termios* settings_for(std::sig_atomic_t mode) const {
    if (mode == mode_number(terminal_mode::own)) return &own;
    if (mode == mode_number(terminal_mode::own_line)) return &own_line;
    return &found;
  }
  static std::sig_atomic_t mode_number(terminal_mode mode) {
    return static_cast<std::sig_atomic_t>(mode);
  }
  // The mode before the settings, both ways, so that a continue in between
  // takes the wanted ones; `may_be_own` set before the own settings go on and
  // cleared once the found ones are back, so an end or stop in between puts
  // them back. (A SIGTTOU stop inside the change leaves the handlers free to
  // act on what comes meanwhile, `kill %1` among them.)
  void apply_mode(std::sig_atomic_t wanted) {
    if (!has_settings || own_mode == wanted) return;
    if (wanted != 0) may_be_own = 1;
    own_mode = wanted;
    tcsetattr(terminal, TCSANOW, settings_for(wanted));
    if (wanted == 0) may_be_own = 0;
  }

  void stand_at(std::sig_atomic_t where);
  void take_pending_signals();
  void act_on_held();
  input_wait wait(std::sig_atomic_t& continues_seen, std::sig_atomic_t& resizes_seen);
  bool stopped_by_the_terminal() const;
};

namespace {

// The live one, for the handlers; set before any handler is installed.
job_control::run_state* alive = nullptr;

// A handler that changed errno would make a failed call look like another.
class errno_keeper {
 public:
  errno_keeper() : saved_(errno) {}
  ~errno_keeper() { errno = saved_; }
  errno_keeper(const errno_keeper&) = delete;
  errno_keeper& operator=(const errno_keeper&) = delete;

 private:
  int saved_;
};

void install(int signal_number, void (*handler)(int));

// Default action back, then raised again: delivered once unblocked. Neither
// call fails for a signal that may be caught.
void raise_by_default(int signal_number) {
  static_cast<void>(std::signal(signal_number, SIG_DFL));
  static_cast<void>(std::raise(signal_number));
}

sigset_t just(std::initializer_list<int> signal_numbers) {
  sigset_t set;
  sigemptyset(&set);
  for (int number : signal_numbers) sigaddset(&set, number);
  return set;
}

// Handlers: async-signal-safe calls only; at the prompt a stop or an end is
// only noted, for the code to act on.

extern "C" void on_stop_signal(int signal_number) {
  errno_keeper keep;
  job_control::run_state& run = *alive;
  if (run.holds_signals()) {
    if (run.held == 0) run.held = signal_number;
    return;
  }
  run.stop_now();
}

extern "C" void on_continue_signal(int) {
  errno_keeper keep;
  alive->note_continued();
}

extern "C" void on_resize_signal(int) { alive->resizes = alive->resizes + 1; }

extern "C" void on_ending_signal(int signal_number) {
  errno_keeper keep;
  job_control::run_state& run = *alive;
  if (run.holds_signals()) {
    run.held = signal_number;  // over a stop held
    return;
  }
  run.end_now(signal_number);
}

// Calls restarted; SIGTTOU and the other signals here but SIGCONT blocked in
// a handler, so a continue from a stop inside the stop handler is noted.
void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : all_signals)
    if (other != SIGCONT) sigaddset(&action.sa_mask, other);
  sigaddset(&action.sa_mask, SIGTTOU);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

using handler_type = void (*)(int);

handler_type handler_for(int signal_number) {
  switch (signal_number) {
    case SIGTSTP:
      return on_stop_signal;
    case SIGCONT:
      return on_continue_signal;
    case SIGWINCH:
      return on_resize_signal;
    default:
      return on_ending_signal;
  }
}

bool kept_as_found_when_ignored(int signal_number) {
  return signal_number != SIGCONT && signal_number != SIGWINCH;
}

}  // namespace

// The terminal as found, then the default stop. From the background too:
// with SIGTTOU blocked the change goes through instead of stopping us again,
// which would spend the `fg` meant for this stop. In an orphaned group the
// kernel discards the stop and this returns at once; both count as continued.
void job_control::run_state::stop_now() {
  sigset_t before;
  sigset_t terminal_change = just({SIGTTOU});
  // The program has one thread, so its mask is the process's.
  sigprocmask(SIG_BLOCK, &terminal_change, &before);  // NOLINT(concurrency-mt-unsafe)
  put_found_back();
  raise_by_default(SIGTSTP);
  sigset_t stop_and_continue = just({SIGTSTP, SIGCONT});
  sigprocmask(SIG_UNBLOCK, &stop_and_continue, nullptr);  // NOLINT(concurrency-mt-unsafe)
  // Stopped and continued here, SIGCONT's handler run already if it came.
  install(SIGTSTP, on_stop_signal);
  note_continued();
  sigprocmask(SIG_SETMASK, &before, nullptr);  // NOLINT(concurrency-mt-unsafe)
}

void job_control::run_state::end_now(int signal_number) const {
  sigset_t terminal_change = just({SIGTTOU});
  sigprocmask(SIG_BLOCK, &terminal_change, nullptr);  // NOLINT(concurrency-mt-unsafe)
  put_found_back();
  raise_by_default(signal_number);
  sigset_t ending = just({signal_number});
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);  // NOLINT(concurrency-mt-unsafe)
  std::abort();  // not reached: the signal's default action ends the process
}

// What was typed would stand on the screen for the shell's lines to scroll
// into the history: emptied first.
void job_control::run_state::act_on_held() {
  int signal_number = held;
  held = 0;
  if (signal_number == 0) return;
  bool stop = signal_number == SIGTSTP;
  std::string_view bytes = stop ? erase.before_stop : erase.before_end;
  if (!bytes.empty() && in_foreground()) {
    // Nothing is left to do with a failed write: the stop or end comes anyway.
    [[maybe_unused]] ssize_t ignored = ::write(erase.fd, bytes.data(), bytes.size());
  }
  if (!stop) end_now(signal_number);
  stop_now();
  // An end sent with the continue (`kill %1`) comes before anything else.
  take_pending_signals();
}

// Lets in the signals that came meanwhile, still here, and acts on the held.
void job_control::run_state::take_pending_signals() {
  timespec at_once{};
  ppoll(nullptr, 0, &at_once, &run_mask);
  act_on_held();
}

// At the prompt the stop and ending signals wait, blocked, for the wait or
// the prompt's end, which act on them between keys.
void job_control::run_state::stand_at(std::sig_atomic_t where) {
  bool held_before = at_erasing_prompt();
  if (held_before) take_pending_signals();
  phase = where;
  if (at_erasing_prompt() == held_before) return;
  sigprocmask(SIG_SETMASK, held_before ? &run_mask : &hold_mask,  // NOLINT(concurrency-mt-unsafe)
              nullptr);
}

job_control::job_control(int terminal, erase_at_prompt erase, terminal_mode run_mode)
    : state_(std::make_unique<run_state>()) {
  if (alive != nullptr) throw std::logic_error("a second job control while one is alive");
  run_state& run = *state_;
  run.terminal = terminal;
  run.erase = erase;
  if (terminal >= 0 && tcgetattr(terminal, &run.found) == 0) {
    run.has_settings = true;
    run.own = own_settings(run.found);
    run.own_line = own_line_settings(run.found);
  }
  alive = state_.get();
  for (std::size_t slot = 0; slot < all_signals.size(); ++slot) {
    previous_action& previous = run.previous[slot];
    previous.signal_number = all_signals[slot];
    sigaction(previous.signal_number, nullptr, &previous.action);
    if (previous.action.sa_handler == SIG_IGN && kept_as_found_when_ignored(all_signals[slot]))
      continue;
    install(previous.signal_number, handler_for(previous.signal_number));
    previous.taken = true;
  }
  sigprocmask(SIG_SETMASK, nullptr, &run.mask_before);  // NOLINT(concurrency-mt-unsafe)
  run.run_mask = run.mask_before;
  sigdelset(&run.run_mask, SIGCONT);
  sigdelset(&run.run_mask, SIGWINCH);
  run.check_mask = run.run_mask;
  for (int signal_number : all_signals) sigaddset(&run.check_mask, signal_number);
  run.background_mask = run.run_mask;
  for (int signal_number : {SIGTSTP, SIGCONT, SIGWINCH})
    sigaddset(&run.background_mask, signal_number);
  run.hold_mask = run.check_mask;
  for (int signal_number : {SIGCONT, SIGWINCH}) sigdelset(&run.hold_mask, signal_number);
  sigprocmask(SIG_SETMASK, &run.run_mask, nullptr);  // NOLINT(concurrency-mt-unsafe)
  run.apply_mode(run_state::mode_number(run_mode));
}

job_control::~job_control() {
  run_state& run = *state_;
  run.apply_mode(0);
  for (const previous_action& previous : run.previous)
    if (previous.taken) sigaction(previous.signal_number, &previous.action, nullptr);
  sigprocmask(SIG_SETMASK, &run.mask_before, nullptr);  // NOLINT(concurrency-mt-unsafe)
  alive = nullptr;
}

job_control::phase job_control::enter(console_phase where, terminal_mode mode) {
  return phase(*state_, where, mode);
}

job_control::phase job_control::enter(console_phase where) {
  return phase(*state_, where, static_cast<terminal_mode>(state_->own_mode));
}

void job_control::wait_until_foreground() {
  const run_state& run = *state_;
  if (run.terminal < 0) return;
  while (!run.in_foreground())
    if (!run.stopped_by_the_terminal()) return;
}

// A read from the background raises SIGTTIN, which stops the process before
// it looks for input; one of no bytes takes nothing from whoever reads then.
// Continued, it restarts and returns once the terminal is ours. False where
// the terminal let it through or failed it (SIGTTIN ignored): no spinning.
bool job_control::run_state::stopped_by_the_terminal() const {
  char none = 0;
  ssize_t got = ::read(terminal, &none, 0);
  int error = errno;
  return (got < 0 && error == EINTR) || in_foreground();
}

input_wait job_control::run_state::wait(std::sig_atomic_t& continues_seen,
                                        std::sig_atomic_t& resizes_seen) {
  pollfd entry{terminal, POLLIN, 0};
  for (;;) {
    act_on_held();
    // The count first, then the foreground: a stop and `bg` after the look
    // would make it stale, but then they change the count too.
    if (continues != continues_seen) {
      continues_seen = continues;
      if (in_foreground()) return input_wait::resumed;
    }
    if (!in_foreground()) {
      // A resize in the background is shown with the whole screen at `fg`.
      resizes_seen = resizes;
      // An end may come while stopped here (`kill %1`).
      sigprocmask(SIG_SETMASK, &background_mask, nullptr);  // NOLINT(concurrency-mt-unsafe)
      bool stopped = stopped_by_the_terminal();
      sigprocmask(SIG_SETMASK, &check_mask, nullptr);  // NOLINT(concurrency-mt-unsafe)
      if (!stopped) return input_wait::input;
      continue;
    }
    if (resizes != resizes_seen) {
      resizes_seen = resizes;
      return input_wait::resized;
    }
    // The signals taken get through only during this wait and end it; one
    // that came since the counts were read is pending and ends it at once.
    int ready = ppoll(&entry, 1, nullptr, &run_mask);
    if (ready < 0 && errno != EINTR) return input_wait::input;
    if (ready <= 0) continue;
    // A Ctrl-Z or Ctrl-C typed before the input seen raised its signal
    // first: taken before a byte is read, the keys typed after it stay for
    // the shell, as with a program that stops at once.
    std::sig_atomic_t continues_before = continues;
    take_pending_signals();
    // In the background, input is the shell's: the loop's top stops us.
    if (continues == continues_before && in_foreground()) return input_wait::input;
  }
}

job_control::phase::phase(run_state& state, console_phase where, terminal_mode mode)
    : state_(state),
      phase_before_(state.phase),
      mode_before_(state.own_mode),
      continues_seen_(state.continues),
      resizes_seen_(state.resizes) {
  state_.stand_at(static_cast<std::sig_atomic_t>(where));
  state_.apply_mode(run_state::mode_number(mode));
}

job_control::phase::~phase() {
  state_.stand_at(phase_before_);
  state_.apply_mode(mode_before_);
}

void job_control::phase::move_to(console_phase where) {
  state_.stand_at(static_cast<std::sig_atomic_t>(where));
}

bool job_control::phase::continued() {
  if (state_.continues == continues_seen_) return false;
  continues_seen_ = state_.continues;
  return true;
}

input_wait job_control::phase::wait_for_input() {
  if (state_.terminal < 0) return input_wait::input;
  sigset_t kept;
  sigprocmask(SIG_SETMASK, &state_.check_mask, &kept);  // NOLINT(concurrency-mt-unsafe)
  input_wait why = state_.wait(continues_seen_, resizes_seen_);
  sigprocmask(SIG_SETMASK, &kept, nullptr);  // NOLINT(concurrency-mt-unsafe)
  return why;
}

}  // namespace trevallion
