#include "tests/support/TestBed.h"

#include <gmock/gmock.h>

#include <cstdio>

int main(int argc, char** argv) {
    pyx::test::requireTestBed();
    // A crash then loses no output, and no buffer that is made on first use counts as a leak.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
