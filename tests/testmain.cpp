// testmain.cpp: one interpreter, constructed once, for every unit test.
#include <gtest/gtest.h>

#include "tarn.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    return RUN_ALL_TESTS();
}
