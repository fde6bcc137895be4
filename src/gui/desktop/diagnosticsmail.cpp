#include "gui/desktop/diagnosticsmail.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace gui {

namespace {

orlisk::LogChannel g_mailChannel(L"general");

constexpr const char* kBoundary = "simple boundary";
// RFC 2045 allows 76 base64 characters a line: 57 bytes.
constexpr std::size_t kBytesPerLine = 57;

// Header values come from settings and the server: a line break in one would start a header of
// its own.
std::string HeaderValue(const std::wstring& value) {
    std::string text = orlisk::ToNarrowString(value);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

std::string DiagnosticsMail::EncodeBase64Line(const unsigned char* bytes, std::size_t count) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < count; i += 3) {
        const unsigned value = (bytes[i] << 16) | (i + 1 < count ? bytes[i + 1] << 8 : 0) |
                               (i + 2 < count ? bytes[i + 2] : 0);
        encoded += kAlphabet[(value >> 18) & 63];
        encoded += kAlphabet[(value >> 12) & 63];
        encoded += i + 1 < count ? kAlphabet[(value >> 6) & 63] : '=';
        encoded += i + 2 < count ? kAlphabet[value & 63] : '=';
    }
    return encoded;
}

bool DiagnosticsMail::ZipLogFile(const std::filesystem::path& logFile,
                                 std::filesystem::path& zipFile) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(logFile, error)) return false;
    // The log goes on growing while it is read: the archive is made from a copy.
    const std::filesystem::path copy = logFile.string() + ".tmp";
    if (!std::filesystem::copy_file(logFile, copy,
                                    std::filesystem::copy_options::overwrite_existing, error))
        return false;
    if (zipFile.empty()) zipFile = std::filesystem::path(logFile).replace_extension(".zip");
    bool written = false;
    {
        wxFFileInputStream in(wxString::FromUTF8(copy.string()));
        wxFFileOutputStream out(wxString::FromUTF8(zipFile.string()));
        if (in.IsOk() && out.IsOk()) {
            wxZipOutputStream zip(out);
            written = zip.PutNextEntry(wxString::FromUTF8(logFile.filename().string())) &&
                      zip.Write(in).IsOk() && zip.Close();
        }
    }
    std::filesystem::remove(copy, error);
    return written;
}

std::filesystem::path DiagnosticsMail::Create(const std::wstring& to, const std::wstring& subject,
                                              const std::wstring& body,
                                              const std::filesystem::path& logFile) {
    std::filesystem::path zipFile;
    if (!ZipLogFile(logFile, zipFile)) {
        ORLISK_LOG(g_mailChannel, orlisk::sev::warning)
            << L"DiagnosticsMail::Create: cannot zip the log file";
        return {};
    }
    std::ifstream zipIn(zipFile, std::ios::binary);
    const std::vector<unsigned char> zipBytes{std::istreambuf_iterator<char>(zipIn),
                                              std::istreambuf_iterator<char>()};
    zipIn.close();
    const std::string attachment = zipFile.filename().string();
    const std::filesystem::path mail = std::filesystem::path(zipFile).replace_extension(".eml");
    const std::string bodyText = EncodeBase64Line(
        reinterpret_cast<const unsigned char*>(orlisk::ToNarrowString(body).data()),
        orlisk::ToNarrowString(body).size());

    std::ofstream out(mail, std::ios::binary | std::ios::trunc);
    const auto line = [&out](const std::string& text) { out << text << "\r\n"; };
    line(std::string("Content-Type: multipart/mixed; boundary=\"") + kBoundary + "\"");
    line("To: " + HeaderValue(to));
    line("Subject: " + HeaderValue(subject));
    line("X-Unsent: 1");
    line("Mime-Version: 1.0");
    line("");
    line(std::string("--") + kBoundary);
    line("Content-Type: text/plain; charset=utf-8");
    line("Content-Transfer-Encoding: base64");
    line("");
    for (std::size_t i = 0; i < bodyText.size(); i += 76) line(bodyText.substr(i, 76));
    line("");
    line(std::string("--") + kBoundary);
    line("Content-Disposition: attachment;");
    line("        filename=\"" + attachment + "\"");
    line("Content-Type: application/zip;");
    line("        name=\"" + attachment + "\"");
    line("Content-Transfer-Encoding: base64");
    line("");
    for (std::size_t i = 0; i < zipBytes.size(); i += kBytesPerLine)
        line(EncodeBase64Line(zipBytes.data() + i, std::min(kBytesPerLine, zipBytes.size() - i)));
    line(std::string("--") + kBoundary + "--");
    out.close();
    std::error_code error;
    std::filesystem::remove(zipFile, error);
    if (!out) {
        ORLISK_LOG(g_mailChannel, orlisk::sev::warning)
            << L"DiagnosticsMail::Create: cannot write " << orlisk::Utf8ToWideString(mail.string());
        return {};
    }
    return mail;
}

}  // namespace gui
