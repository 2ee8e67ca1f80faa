/*
 * Builds the table of named inputs on the first call and hands out that same table from then on;
 * the inputs range from none at all to a line of 1,048,576 bytes.
 */
#include "dialogues.h"

#include <cstddef>

namespace trevallion::e2e {
namespace {

std::string long_line(std::size_t size) { return std::string(size, 'k') + "\n"; }

std::string many_failed_logins() {
  std::string many;
  for (int i = 0; i < 60; ++i) many += "x\n";
  return many;
}

}  // namespace

const std::vector<dialogue>& piped_dialogues() {
  // The input with a zero byte is given its length, 14, because a string made from the bare
  // literal would end at that byte, after five characters.
  static const std::vector<dialogue> all = {
      {"no_input", ""},
      {"exit_keyword_then_one_byte_for_the_pause", "kwint\nx"},
      {"exit_keyword_at_end_of_input", "kwint\n"},
      {"exit_keyword_with_crlf_and_no_byte_left", "kwint\r\n"},
      {"failed_logins_with_crlf_and_lf", "root\r\nhunter2\n"},
      {"screen_keyword_then_a_failure", "cls\nguest\nkwint\n"},
      {"empty_lines_and_a_lone_cr", "\n\r\n\r\rkwint\n"},
      {"zero_byte_inside_the_keyword", std::string("kwint\0x\nkwint\n", 14)},
      {"ctrl_z_is_a_byte_like_any_other", "\x1a\nkwint\n"},
      {"last_line_without_line_break", "x\nkwint"},
      {"keyword_in_other_case_and_with_spaces", "KWINT\n kwint\nkwint \ncls \n"},
      {"long_lines", long_line(139) + long_line(140) + long_line(1 << 20) + "kwint\n"},
      {"many_failed_logins", many_failed_logins()},
  };
  return all;
}

}  // namespace trevallion::e2e
