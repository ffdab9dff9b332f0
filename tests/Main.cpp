#include "tests/support/TestBed.h"

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    pyx::test::requireTestBed();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
