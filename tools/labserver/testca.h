#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace labserver {

// The lab's own certificate authority: a fresh CA key and certificate made at start-up, which
// issues the server certificates the lab serves (and, for TLS tests, deliberately wrong ones:
// another host name, expired, or from an unknown CA). Clients under test trust the CA through
// the extra CA file setting. Keys are EC P-256.
class TestCa {
public:
    struct Leaf {
        std::string certificatePem;
        std::string privateKeyPem;
    };
    struct LeafOptions {
        std::vector<std::string> dnsNames{"localhost"};
        std::vector<std::string> ipAddresses{"127.0.0.1", "::1"};
        std::chrono::seconds validFrom{-3600};  // relative to now
        std::chrono::seconds validFor{86400 * 30};
    };

    explicit TestCa(const std::string& commonName = "Dialcraft Lab Test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& CertificatePem() const { return caPem_; }

    Leaf IssueServerCertificate(const LeafOptions& options) const;

    // Writes the CA certificate, readable by anyone; returns the path.
    std::filesystem::path WriteCertificate(const std::filesystem::path& folder) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string caPem_;
};

}  // namespace labserver
