// The main of every test program: tests use the build's registry, never the user's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/test_support.h"

int main(int argc, char** argv) {
  ::setenv("QUOLVANIX_REGISTRY", (qxtest::BuildDir() + "/registry").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
