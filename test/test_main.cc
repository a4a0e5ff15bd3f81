// The main of every test program: GoogleTest, or a child action when started with --child=.
#include <gtest/gtest.h>

#include "test/test_support.h"

int wmain(int argc, wchar_t* argv[]) {
  int exit_code = 0;
  if (morva::testing::MaybeRunChildAction(argc, argv, &exit_code)) return exit_code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
