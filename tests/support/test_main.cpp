// The tests' main: GoogleTest's, after the system's own set-up.
#include <gtest/gtest.h>

#include "support/run_qvxc.h"

int main(int argc, char** argv)
{
    qvx::test::PrepareTestProcess();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
