/*
 * Starts fake_server.py as a child process and talks to its control paths over plain sockets. The
 * constructor runs python3, first making a self-signed certificate with openssl for the TLS kind,
 * and reads the port from the child's first line. On any failure m_port stays 0, which ok()
 * reports. Base builds the addresses handed to the code tested, while Log and Open reach /__log
 * and /__open through RawGet and Escape without that code. PlainServer and TlsServer each hold one
 * server for the whole test program.
 */
#include "tests/obpublic/FakeServer.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// Percent-encodes every byte except ASCII letters, digits, '-', '_' and '.', so
// "ok:hello.txt~record" goes into the query as "ok%3Ahello.txt%7Erecord".
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
            out += c;
        else {
            // Room for '%', two hex digits and the terminating NUL.
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

// A GET over a plain socket, so that reading the log does not depend on the code tested.
std::string RawGet(int port, const std::string& target) {
    const platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return {};
    // HTTP/1.0 lets the server close the connection after its reply, so the read loop below ends
    // at end of file.
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd.get(), request.data(), request.size()) != ssize_t(request.size())) return {};
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = read(fd.get(), buffer, sizeof(buffer))) > 0;) reply.append(buffer, size_t(n));
    // Only the body is returned; a failed connect or write, or a reply with no blank line after
    // the headers, gives an empty string.
    const size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

bool MakeCertificate(const TempDir& dir, std::string& certificate, std::string& key) {
    certificate = dir / "cert.pem";
    key = dir / "key.pem";
    ChildProcess openssl(HOP_OPENSSL,
                         {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", certificate, "-days", "2", "-subj",
                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                         {}, ChildProcess::Io::File);
    const int code = ExitCode(openssl.Wait(testing_support::kStateWait));
    if (code != 0) ADD_FAILURE() << "openssl could not make a certificate:\n" << openssl.Output();
    return code == 0;
}

} // namespace

FakeServer::FakeServer(Kind kind) : m_kind(kind) {
    std::vector<std::string> args{HOP_FAKE_SERVICES_DIR "/fake_server.py", "--replies",
                                  HOP_FAKE_SERVICES_DIR "/replies", "--pages",
                                  HOP_FAKE_SERVICES_DIR "/pages"};
    if (kind == Kind::Tls) {
        std::string key;
        // Without a certificate the server is not started and m_port stays 0.
        if (!MakeCertificate(m_dir, m_certificate, key)) return;
        args.insert(args.end(), {"--tls", m_certificate, key});
    }
    m_process = std::make_unique<ChildProcess>(HOP_PYTHON3, args, EnvChanges{}, ChildProcess::Io::Pipes);
    // The server announces its port as "PORT <n>"; the text from offset 5 is the number.
    const std::optional<std::string> line = m_process->ReadLine(testing_support::kStateWait);
    if (!line || line->rfind("PORT ", 0) != 0) {
        ADD_FAILURE() << "the test server did not start (" << HOP_PYTHON3 << "):\n" << m_process->Output();
        return;
    }
    m_port = std::stoi(line->substr(5));
}

std::string FakeServer::Base(const std::string& scenario) const {
    return std::string(m_kind == Kind::Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) +
           "/s/" + scenario;
}

nlohmann::json FakeServer::Log(const std::string& scenario) const {
    const std::string text = RawGet(m_port, "/__log?scenario=" + Escape(scenario));
    // Parsing without exceptions gives a discarded value for empty or broken text, so an
    // unreachable server reads as an empty log instead of throwing.
    nlohmann::json log = nlohmann::json::parse(text, nullptr, false);
    return log.is_array() ? log : nlohmann::json::array();
}

void FakeServer::Open(const std::string& scenario) const {
    RawGet(m_port, "/__open?scenario=" + Escape(scenario));
}

FakeServer& PlainServer() {
    // Function-local static: started on the first call and shared by every later test.
    static FakeServer server(FakeServer::Kind::Plain);
    return server;
}

FakeServer& TlsServer() {
    static FakeServer server(FakeServer::Kind::Tls);
    return server;
}

// Binding to port 0 lets the kernel choose a free port; closing the socket on return leaves that
// port with no listener. If bind or getsockname fails, 1 is returned.
int ClosedPort() {
    const platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    return ntohs(address.sin_port); // closed when fd goes
}

} // namespace testing_support
