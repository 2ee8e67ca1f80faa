/* The yardstick for the processor time of bursts on a terminal: the plainest
 * C program that shows the same bursts at the same pace, in the same slices
 * (128 bytes every 1/256 s, each written when due, sleeping in between), and
 * the same refused screen after each, given lines that are all failed
 * logins, and the exit keyword's pause. It shows each noise byte as one
 * printable letter, where trevallion shows its picture, and asks nothing of
 * the terminal. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { rate = 32768, slice = 128 };

static unsigned state = 1;

static int next_value(void) {
  state = state * 214013u + 2531011u;
  return (int)((state >> 16) & 0x7FFF);
}

static const char first_screen[] =
    "\x1b[H\x1b[2J\x1b[3J\n Red Hat Linux 7.2\n Kernel 2.4.3 compiled on Nov 23rd "
    "2001\n\n\nLogin: ";
static const char refused[] = "\x1b[H\x1b[2J\x1b[3J\n\nLogin incorrect.\n\nLogin: ";

static const char pause_prompt[] = "\nPress any key to continue . . .";

/* The exit keyword: the pause's prompt, one key, the end. */
static int pause_for_a_key(void) {
  struct termios before, keys;
  char key;
  if (write(1, pause_prompt, sizeof pause_prompt - 1) < 0 || tcgetattr(0, &before) != 0) return 1;
  keys = before;
  keys.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &keys);
  ssize_t got = read(0, &key, 1);
  tcsetattr(0, TCSANOW, &before);
  return got == 1 ? 0 : 1;
}

static void wait_until(const struct timespec* start, long long shown) {
  long long due = start->tv_nsec + shown * 1000000000LL / rate;
  struct timespec at = {start->tv_sec + (time_t)(due / 1000000000LL), (long)(due % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) != 0) {
  }
}

int main(void) {
  static char noise[50000];
  char line[256];
  if (write(1, first_screen, sizeof first_screen - 1) < 0) return 1;
  while (fgets(line, sizeof line, stdin)) {
    if (strcmp(line, "kwint\n") == 0) return pause_for_a_key();
    int count = next_value() % 50000;
    for (int i = 0; i < count; ++i) noise[i] = (char)('a' + (next_value() % 254 + 1) % 26);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int shown = 0; shown < count;) {
      int size = count - shown < slice ? count - shown : slice;
      if (write(1, noise + shown, (size_t)size) < 0) return 1;
      shown += size;
      wait_until(&start, shown);
    }
    if (write(1, refused, sizeof refused - 1) < 0) return 1;
  }
  return 0;
}
