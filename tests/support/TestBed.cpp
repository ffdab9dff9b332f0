/*
 * Guards programs that may run solely on the test bed, by looking for an environment variable, and
 * finds the folder of the running executable.
 */
#include "tests/support/TestBed.h"

#include "export/common/settings/Editions.h"

#include <cstdio>
#include <cstdlib>

namespace pyx::test {

void requireTestBed() {
    if (!std::getenv("IP1_TESTBED")) {
        std::fputs("This program broadcasts and sweeps subnets. Run it through scripts/testbed.\n", stderr);
        std::exit(EXIT_FAILURE);
    }
}

std::filesystem::path programFolder() {
    return std::filesystem::path(getModuleFileName(nullptr)).parent_path();
}

} // namespace pyx::test
