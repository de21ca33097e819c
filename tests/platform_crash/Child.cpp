/*
 * Locates the helper program in the running test executable's folder.
 */
#include "tests/platform_crash/Child.h"

#include "platform/Executable.h"

namespace testing_support {

std::string HelperPath() {
    return platform::ExecutableDir() + "/platform_helper";
}

} // namespace testing_support
