#include "console/first_fault.h"

#include <gtest/gtest.h>

namespace trevallion {
namespace {

TEST(first_fault, keeps_the_first_fault_only) {
  first_fault faults;
  EXPECT_FALSE(faults.noted());
  faults.note_output(0);
  faults.note_input(0);
  EXPECT_FALSE(faults.noted()) << "error number 0 is no fault";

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

}  // namespace
}  // namespace trevallion
