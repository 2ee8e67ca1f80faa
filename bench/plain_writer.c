/* The yardstick for the figures: the shortest plain C program that writes
 * the same bytes as trevallion through a pipe, given lines that are all
 * failed logins, with one write() per burst. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static unsigned state = 1;

static int next_value(void) {
  state = state * 214013u + 2531011u;
  return (int)((state >> 16) & 0x7FFF);
}

static const char first_screen[] =
    "\x1b[H\x1b[2J\x1b[3J\n Red Hat Linux 7.2\n Kernel 2.4.3 compiled on Nov 23rd "
    "2001\n\n\nLogin: ";
static const char refused[] = "\x1b[H\x1b[2J\x1b[3J\n\nLogin incorrect.\n\nLogin: ";

int main(void) {
  static char out[50000 + sizeof refused];
  char line[256];
  if (write(1, first_screen, sizeof first_screen - 1) < 0) return 1;
  while (fgets(line, sizeof line, stdin)) {
    int count = next_value() % 50000;
    for (int i = 0; i < count; ++i) out[i] = (char)(next_value() % 254 + 1);
    memcpy(out + count, refused, sizeof refused - 1);
    if (write(1, out, (size_t)count + sizeof refused - 1) < 0) return 1;
  }
  return 0;
}
