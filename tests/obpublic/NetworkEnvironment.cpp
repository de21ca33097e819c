// libcurl's global state for the whole test program, released after the last test, as
// main does for the program.
#include "obpublic/HttpClient.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class NetworkEnvironment : public testing::Environment {
public:
    void SetUp() override { m_scope = std::make_unique<obpublic::NetworkScope>(); }
    void TearDown() override { m_scope.reset(); }

private:
    std::unique_ptr<obpublic::NetworkScope> m_scope;
};

[[maybe_unused]] testing::Environment* const kNetwork =
    testing::AddGlobalTestEnvironment(new NetworkEnvironment);

} // namespace
