/*
 * Writes small JSON files into a temporary directory, has LabReadyFile::Read parse them, and
 * checks either the settings it returns or the text of the error it throws. The file's permissions
 * count as input beside its content. Write uses one path for all of them, so each file must be
 * read before the next is written.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/labreadyfile.h"
#include "support/tempdir.h"

namespace {

constexpr const char* kComplete =
    R"({"httpsPort":4433,"caFile":"/lab/lab-ca.pem","adminToken":"t","domain":"lab.test",)"
    R"("registrar":{"tcpPort":5070,"tlsPort":5071,"caFile":"/lab/lab-ca.pem"},)"
    R"("demoUser":{"userId":"alice","password":"alice-secret"}})";

class LabReadyFileTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& content, mode_t mode = 0600) {
        const auto file = dir.Path() / "ready.json";
        std::ofstream(file, std::ios::trunc) << content;
        // Set explicitly because truncating an existing file keeps its old mode: after the 0644
        // row, the next file would stay 0644 and be refused for that instead.
        chmod(file.c_str(), mode);
        return file;
    }
    testsupport::TempDir dir;
};

TEST_F(LabReadyFileTest, GivesTheServerTrustRegistrarAndDemoCredentials) {
    const LabReadyFile lab = LabReadyFile::Read(Write(kComplete));
    EXPECT_EQ(lab.serverUrl, L"https://127.0.0.1:4433");
    EXPECT_EQ(lab.caFile, "/lab/lab-ca.pem");
    // 5071 is the sample's tlsPort; its tcpPort, 5070, must not be taken.
    EXPECT_EQ(lab.RegistrarProxy(), L"sip:127.0.0.1:5071;transport=tls");
    EXPECT_EQ(lab.userName, L"alice");
    EXPECT_EQ(lab.password, L"alice-secret");
}

TEST_F(LabReadyFileTest, ALabWithoutADemoUserLeavesTheCredentialsToTheUser) {
    // An absent demoUser is accepted, while one present with an empty userId or no password is
    // refused below.
    const LabReadyFile lab = LabReadyFile::Read(
        Write(R"({"httpsPort":4433,"caFile":"/ca.pem","registrar":{"tlsPort":5071}})"));
    EXPECT_EQ(lab.serverUrl, L"https://127.0.0.1:4433");
    EXPECT_TRUE(lab.userName.empty());
    EXPECT_TRUE(lab.password.empty());
}

TEST_F(LabReadyFileTest, RefusesFilesThatCannotSignAnyoneInWithTheReason) {
    // Each reason is a fragment sought in the error text. The last two rows also lack a registrar,
    // yet the error must name httpsPort.
    const struct {
        std::string content;
        mode_t mode;
        std::string reason;
    } cases[] = {
        {kComplete, 0644, "readable by nobody else"},
        {"{not json", 0600, "ready.json"},
        {R"({"httpsPort":4433,"caFile":"/ca.pem","demoUser":{"userId":"a","password":"p"}})", 0600,
         "--registrar"},
        {R"({"httpsPort":4433,"caFile":"/ca.pem","registrar":{"tlsPort":5071},)"
         R"("demoUser":{"userId":"","password":"p"}})",
         0600, "demo user without"},
        {R"({"httpsPort":4433,"caFile":"/ca.pem","registrar":{"tlsPort":5071},)"
         R"("demoUser":{"userId":"a"}})",
         0600, "demo user without"},
        {R"({"caFile":"/ca.pem"})", 0600, "httpsPort"},
        {R"({"httpsPort":"many","caFile":"/ca.pem"})", 0600, "httpsPort"},
    };
    for (const auto& c : cases) {
        try {
            LabReadyFile::Read(Write(c.content, c.mode));
            ADD_FAILURE() << "accepted: " << c.content;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(LabReadyFile::Read(dir.Path() / "missing.json"), std::runtime_error);
}

}  // namespace
