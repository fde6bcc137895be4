#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// What the lab server's ready file tells a program that runs against it (--lab): the server's
// address and the CA its certificates come from, the registrar's TLS port, and the demo user's
// credentials when the lab names one. A value type; any thread.
struct LabReadyFile {
    std::wstring serverUrl;  // "https://127.0.0.1:<port>"
    std::filesystem::path caFile;
    std::uint16_t registrarTlsPort = 0;
    std::wstring userName;
    std::wstring password;

    // The test-mode proxy that sends every request to the lab's registrar over TLS.
    std::wstring RegistrarProxy() const;

    // Throws std::runtime_error naming the file and what is missing or wrong: a lab without a
    // registrar cannot sign anyone in. The file must belong to this user and be readable by
    // nobody else, since it may hold a password.
    static LabReadyFile Read(const std::filesystem::path& file);
};
