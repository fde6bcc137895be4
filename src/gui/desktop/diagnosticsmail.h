#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace gui {

// The diagnostics e-mail: the newest log file zipped beside itself and attached to an unsent
// ".eml" message ("X-Unsent: 1") that the user's mail program opens as a draft. The message is
// MIME as RFC 2045/2046 have it: a UTF-8 text part, the zip in base64 and a closing boundary.
// Stateless; GUI thread.
class DiagnosticsMail {
public:
    // Writes <log file without extension>.eml and returns its path; empty on any failure. The zip
    // made on the way is deleted again.
    static std::filesystem::path Create(const std::wstring& to, const std::wstring& subject,
                                        const std::wstring& body,
                                        const std::filesystem::path& logFile);

    // Zips `logFile` (one entry named like it) into `zipFile`, or beside it with ".zip" when
    // `zipFile` is empty. False when the log file is missing or the archive cannot be written.
    static bool ZipLogFile(const std::filesystem::path& logFile, std::filesystem::path& zipFile);

    // Standard base64 (RFC 4648) of `count` bytes.
    static std::string EncodeBase64Line(const unsigned char* bytes, std::size_t count);
};

}  // namespace gui
