// The main of every GoogleTest program here. Beyond GoogleTest's own main it tells
// CTest two things the exit code alone would hide:
//   - a run whose every test was skipped (a conformance suite that is absent) ends
//     with MILARO_SKIP_EXIT_CODE, which CTest reports as skipped rather than passed;
//   - a run in which no test matched the filter fails, so that a test registered
//     under a filter cannot pass by testing nothing.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (testing::GTEST_FLAG(list_tests)) return result;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (unit.test_to_run_count() == 0) {
    std::fprintf(stderr, "no test matched the filter\n");
    return 1;
  }
  if (result == 0 && unit.skipped_test_count() == unit.test_to_run_count())
    return MILARO_SKIP_EXIT_CODE;
  return result;
}
