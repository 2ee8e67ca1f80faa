/*
 * Checks that only the first of several faults is remembered, and that the reported line and the
 * exit status follow from it. Two tests note faults directly and read them back; the last runs a
 * table of cases through `note_input_after_output` and then `finish`.
 */
#include "console/first_fault.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace trevallion {
namespace {

TEST(first_fault, keeps_the_first_fault_only) {
  first_fault faults;
  EXPECT_FALSE(faults.noted());
  faults.note_output(0);
  faults.note_input(0);
  EXPECT_FALSE(faults.noted()) << "error number 0 is no fault";

  // The two later faults, one of the other kind and one of the same kind, must both leave the 5 in
  // place.
  faults.note_input(5);
  faults.note_output(28);
  faults.note_input(9);
  ASSERT_TRUE(faults.noted());
  EXPECT_EQ(faults.error(), 5);
  EXPECT_EQ(faults.message("Input/output error"),
            "trevallion: cannot read standard input: Input/output error\n");
}

TEST(first_fault, names_a_failed_write) {
  first_fault faults;
  faults.note_output(28);
  faults.note_input(5);
  EXPECT_EQ(faults.error(), 28);
  EXPECT_EQ(faults.message("No space left on device"),
            "trevallion: cannot write standard output: No space left on device\n");
}

// The end of a run: the status, and the line reported, whose words for the
// error come from the platform.
TEST(first_fault, finishes_with_the_status_and_the_line_of_the_first) {
  auto words = [](int error) { return "error " + std::to_string(error); };
  struct finish_case {
    const char* name;
    int output_error_before, input_error, output_error_at_the_end;
    int status;
    std::string reported;
  };
  // In the last case the write's 32 is noted first, so the read's 5 and the 32 given again at the
  // end change nothing.
  const finish_case cases[] = {
      {"nothing_failed", 0, 0, 0, 0, ""},
      {"a_write_at_the_end", 0, 0, 28, 1, "trevallion: cannot write standard output: error 28\n"},
      {"a_read", 0, 5, 0, 1, "trevallion: cannot read standard input: error 5\n"},
      {"a_write_before_a_read", 32, 5, 32, 1,
       "trevallion: cannot write standard output: error 32\n"},
  };
  for (const finish_case& c : cases) {
    first_fault faults;
    faults.note_input_after_output(c.output_error_before, c.input_error);
    // Stays empty unless `finish` reports, so the first case also checks that a run without faults
    // reports nothing.
    std::string reported;
    int status = faults.finish(c.output_error_at_the_end, words,
                               [&](std::string_view line) { reported += line; });
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(reported, c.reported) << c.name;
  }
}

}  // namespace
}  // namespace trevallion
