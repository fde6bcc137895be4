/*
 * Builds a diagnostics mail from a log file and has an independent reader, Python's mail and zip
 * modules, take it apart again. The C++ side checks what a parser would forgive or not see: file
 * names, leftovers and line lengths. Separate tests cover a missing log and the Base64 encoder on
 * its own.
 */
#include "gui/desktop/diagnosticsmail.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/runcommand.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, so the line check below sees each CR.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Python's own mail parser reads the message back: every part, the body text and the log inside
// the attached zip, and it finds no defects.
constexpr const char* kReadMail = R"(
import email, email.policy, io, sys, zipfile
message = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
assert not message.defects, message.defects
assert message['X-Unsent'] == '1'
assert message['Bcc'] is None, 'a header was injected'
print(message['To'])
text, attachment = message.iter_parts()
assert not text.defects and not attachment.defects
print(text.get_content_type(), text.get_content(), sep='|')
print(attachment.get_content_type(), attachment.get_filename(), sep='|')
archive = zipfile.ZipFile(io.BytesIO(attachment.get_content()))
for name in archive.namelist():
    print(name, archive.read(name).decode(), sep='|')
)";

TEST(DiagnosticsMailTest, TheMailIsReadableMimeWithTheZippedLog) {
    testsupport::TempDir dir;
    const fs::path log = dir.Path() / "Dialcraft_2026-12-15-000.log";
    std::string lines;
    // The zip of this text is longer than one encoded line can hold, so the attachment has to be
    // wrapped.
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + " of the log\n";
    std::ofstream(log) << lines;

    // The recipient carries a line break and a second header. Only the part before the break may
    // reach the To header, and the script fails if Bcc appears.
    const fs::path mail =
        gui::DiagnosticsMail::Create(L"support@example.test\r\nBcc: someone@example.test", L"",
                                     L"Operating system: Debian\r\nUser name: \u00e9mile", log);
    // The mail is placed beside the log under the same stem; the zip exists only inside it
    // afterwards.
    ASSERT_EQ(mail, dir.Path() / "Dialcraft_2026-12-15-000.eml");
    EXPECT_FALSE(fs::exists(dir.Path() / "Dialcraft_2026-12-15-000.zip"));
    // The lambda is called on the spot and returns the lines by value; the loop keeps that vector
    // alive. Since getline() removes the LF but not the CR, the limit is one above 76.
    for (const std::string& line : [&] {
             std::vector<std::string> all;
             std::stringstream in(ReadBytes(mail));
             for (std::string l; std::getline(in, l);) all.push_back(l);
             return all;
         }())
        EXPECT_LE(line.size(), 77u) << line;  // 76 and the CR

    // The mail's path arrives as sys.argv[1]. A failed assert in the script ends it with a nonzero
    // status, and its message is then shown from the error output.
    const testsupport::CommandResult read = testsupport::RunCommand(
        {"python3", "-c", kReadMail, mail.string()}, {.timeout = testsupport::kScriptTimeout});
    ASSERT_TRUE(read.Succeeded()) << read.errors;
    // Each print adds one newline, hence the extra one after the log's own last line. The accented
    // letter is expected as its two UTF-8 bytes.
    EXPECT_EQ(read.output,
              "support@example.test\n"
              "text/plain|Operating system: Debian\r\nUser name: \xc3\xa9mile\n"
              "application/zip|Dialcraft_2026-12-15-000.zip\n"
              "Dialcraft_2026-12-15-000.log|" +
                  lines + "\n");
}

TEST(DiagnosticsMailTest, AMissingLogMakesNoMail) {
    testsupport::TempDir dir;
    // An empty path is the failure signal; nothing is thrown.
    EXPECT_TRUE(
        gui::DiagnosticsMail::Create(L"a@b.test", L"", L"body", dir.Path() / "none.log").empty());
}

TEST(DiagnosticsMailTest, Base64FollowsRfc4648) {
    // One byte left over at the end gives two padding signs, two bytes give one. The last row has
    // bytes above 127: ff fe splits into the values 63, 63 and 56, which are "/", "/" and "4", so
    // a signed char or the URL alphabet would show.
    struct Case {
        std::string bytes;
        std::string encoded;
    } const cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui::DiagnosticsMail::EncodeBase64Line(
                      reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.encoded)
            << c.bytes;
}

}  // namespace
