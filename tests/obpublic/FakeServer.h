#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace testing_support {

// The tests' HTTP server (fake_server.py) as a child process on 127.0.0.1, killed by its
// pid when the object goes. The TLS kind serves a self-signed certificate made for it.
class FakeServer {
public:
    enum class Kind { Plain, Tls };

    explicit FakeServer(Kind kind = Kind::Plain);
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // False (with the reason as a test failure) when the server did not come up; a missing
    // python3 or openssl fails the tests instead of skipping them.
    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/s/<scenario>" (https for the TLS kind).
    std::string Base(const std::string& scenario) const;
    // What the plain server received for the scenario: a JSON array of requests.
    nlohmann::json Log(const std::string& scenario) const;
    // Lets the scenario's held requests (gated) go on.
    void Open(const std::string& scenario) const;
    // The TLS kind's certificate, to be trusted as an authority.
    const std::string& certificate() const { return m_certificate; }

private:
    Kind m_kind;
    TempDir m_dir{"hopfake"};
    std::string m_certificate;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

// The servers of this test program, started on first use.
FakeServer& PlainServer();
FakeServer& TlsServer();

// A port on 127.0.0.1 with nothing listening.
int ClosedPort();

} // namespace testing_support
