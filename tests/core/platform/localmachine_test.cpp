/*
 * Exercises the export of trusted certificates into a folder of hash-named files, and the choice
 * and text form of a network adapter's address. The fixture points SSL_CERT_DIR at a temporary
 * folder, so each of its tests decides which system certificates exist. Such a test writes
 * generated PEM files, runs PrepareCerts and compares the names and contents in the output folder.
 * Two tests look at the real machine instead and are skipped where it lacks what they need.
 */
#include "platform/localmachine.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// The defaults describe a currently valid anchor: a CA certificate whose issuer equals its
// subject. Tests fill the members by position, so their order matters; {"Expired", -30, -1} is
// valid from 30 days ago until yesterday.
struct CertOptions {
    std::string commonName;
    long validFromDays = -1;
    long validToDays = 30;
    bool ca = true;
    bool selfIssued = true;
};

// The certificate serves as both issuer and subject of the context, in keeping with its being
// signed by its own key. X509_add_ext stores a copy, so the extension built here still belongs to
// this function and has to be freed.
void AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A freshly keyed certificate in PEM form, signed by its own key.
std::string MakeCertificate(const CertOptions& options) {
    // Together with the fresh key, the running serial makes certificates with equal subjects
    // differ from each other.
    static int serial = 1;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 version 3, the one that allows
    // extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Offsets are in seconds from now: -1 day becomes -86400.
    X509_gmtime_adj(X509_getm_notBefore(cert), options.validFromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), options.validToDays * 86400);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(options.commonName.c_str()),
                               -1, -1, 0);
    // The copy is taken after the common name is in place, so issuer and subject start out equal.
    // An added organisation entry then makes them differ, while the signature still comes from the
    // certificate's own key.
    X509_NAME* issuer = X509_NAME_dup(subject);
    if (!options.selfIssued) {
        X509_NAME_add_entry_by_txt(issuer, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Other issuer"), -1, -1,
                                   0);
    }
    X509_set_issuer_name(cert, issuer);
    X509_NAME_free(issuer);
    X509_set_pubkey(cert, key);
    AddExtension(cert, NID_basic_constraints, options.ca ? "critical,CA:TRUE" : "CA:FALSE");
    // The signature covers the fields and extensions set above, so it has to come after them.
    X509_sign(cert, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text must be copied into the string
    // before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, size);
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return pem;
}

// Builds the base name that OpenSSL looks up in a certificate folder: the subject hash as eight
// lower-case hex digits, padded with zeros. Callers append the dot and number that tell equal
// hashes apart.
std::string SubjectHashName(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    char name[16];
    std::snprintf(name, sizeof name, "%08lx", X509_subject_name_hash(cert));
    X509_free(cert);
    BIO_free(bio);
    return name;
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names that start with a dot are left out, so hidden files do not disturb the counts and
// comparisons. The set makes the result independent of the order in which the directory is listed.
std::set<std::string> CertFiles(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string()[0] != '.') names.insert(e.path().filename().string());
    }
    return names;
}

std::wstring W(const fs::path& p) { return p.wstring(); }

// The folder paths are built from the temporary directory, so that member has to be declared
// first. The output folder is only named here, not created, because PrepareCerts treats a folder
// that already exists and is not its own differently.
class CertExport : public ::testing::Test {
protected:
    TempDir dir;
    fs::path out = dir.Path() / "certs";
    fs::path systemDir = dir.Path() / "system";
    testsupport::ScopedEnv env;

    void SetUp() override {
        fs::create_directories(systemDir);
        env.Set("SSL_CERT_DIR", systemDir.string());
    }
};

TEST_F(CertExport, WritesValidAnchorsUnderHashNamesWithPemContent) {
    const std::string pem = MakeCertificate({"Anchor One"});
    WriteFile(systemDir / "anchor.pem", pem);
    localmachine::PrepareCerts(W(out));
    const std::string expected = SubjectHashName(pem) + ".0";
    EXPECT_EQ(CertFiles(out), std::set<std::string>{expected});
    EXPECT_EQ(ReadFile(out / expected), pem);
}

TEST_F(CertExport, SkipsExpiredNotYetValidAndNonAnchorCertificates) {
    // Each certificate fails for one reason only: it ended yesterday, starts tomorrow, is no CA,
    // or names an issuer other than itself.
    WriteFile(systemDir / "a.pem", MakeCertificate({"Expired", -30, -1}));
    WriteFile(systemDir / "b.pem", MakeCertificate({"Future", 1, 30}));
    WriteFile(systemDir / "c.pem", MakeCertificate({"Leaf", -1, 30, false}));
    WriteFile(systemDir / "d.pem", MakeCertificate({"Intermediate", -1, 30, true, false}));
    EXPECT_TRUE(localmachine::PrepareCerts(W(out))) << "what is left out is no failure";
    EXPECT_TRUE(CertFiles(out).empty());
}

TEST_F(CertExport, EqualSubjectsGetConsecutiveNumbersAcrossSources) {
    std::string bundle;
    // Ten certificates with one subject share a hash and take the endings .0 to .9. The one from
    // the extra file comes after them and must get .10, so the number can grow beyond one digit.
    for (int i = 0; i < 10; ++i) bundle += MakeCertificate({"Same Name"});
    WriteFile(systemDir / "bundle.pem", bundle);
    const std::string extra = MakeCertificate({"Same Name"});
    WriteFile(dir.Path() / "extra.pem", extra);
    localmachine::PrepareCerts(W(out), W(dir.Path() / "extra.pem"));
    const std::string hash = SubjectHashName(extra);
    EXPECT_EQ(CertFiles(out).size(), 11u);
    EXPECT_EQ(ReadFile(out / (hash + ".10")), extra);
}

TEST_F(CertExport, OneCertificateUnderSeveralNamesOfAFolderIsWrittenOnceButTwiceAcrossSources) {
    const std::string pem = MakeCertificate({"Everywhere"});
    WriteFile(systemDir / "named.pem", pem);
    WriteFile(systemDir / "bundle.crt", pem + MakeCertificate({"Other"}));
    // The link target is relative and therefore resolves inside the system folder.
    fs::create_symlink("named.pem", systemDir / (SubjectHashName(pem) + ".0"));
    WriteFile(dir.Path() / "extra.pem", pem);
    localmachine::PrepareCerts(W(out), W(dir.Path() / "extra.pem"));
    const std::string hash = SubjectHashName(pem);
    // The system folder shows the certificate three times, in its own file, in the bundle and
    // through the link, yet yields one file. The extra file adds a second, and the bundle's other
    // certificate makes three.
    EXPECT_EQ(CertFiles(out).size(), 3u);
    EXPECT_EQ(ReadFile(out / (hash + ".0")), pem);
    EXPECT_EQ(ReadFile(out / (hash + ".1")), pem);
}

TEST_F(CertExport, RebuildsItsOwnFolderFromScratch) {
    WriteFile(systemDir / "a.pem", MakeCertificate({"First"}));
    localmachine::PrepareCerts(W(out));
    // The stale file goes into a folder that the first call created, which is what entitles the
    // second call to clear it.
    WriteFile(out / "stale.0", "left from an earlier run");
    EXPECT_TRUE(localmachine::PrepareCerts(W(out)));
    EXPECT_EQ(CertFiles(out).size(), 1u);
    EXPECT_FALSE(fs::exists(out / "stale.0"));
}

TEST_F(CertExport, NeverTouchesAFolderItDidNotCreate) {
    // The folder is there before PrepareCerts first runs, so it counts as foreign: both calls must
    // return false, add nothing and delete nothing.
    fs::create_directories(out);
    WriteFile(out / "precious.txt", "someone else's");
    WriteFile(systemDir / "a.pem", MakeCertificate({"First"}));
    EXPECT_FALSE(localmachine::PrepareCerts(W(out)));
    EXPECT_EQ(CertFiles(out), std::set<std::string>{"precious.txt"});
    EXPECT_FALSE(localmachine::RemoveCerts(W(out)));
    EXPECT_TRUE(fs::exists(out / "precious.txt"));
}

TEST_F(CertExport, RemoveCertsRemovesOnlyItsOwnFolder) {
    WriteFile(systemDir / "a.pem", MakeCertificate({"First"}));
    localmachine::PrepareCerts(W(out));
    EXPECT_TRUE(localmachine::RemoveCerts(W(out)));
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CertExport, AFileWhereTheFolderShouldBeIsLoggedNotThrown) {
    WriteFile(dir.Path() / "file", "x");
    // Starting from true means that the last check passes only if the call really returned false.
    bool complete = true;
    EXPECT_NO_THROW(complete = localmachine::PrepareCerts(W(dir.Path() / "file" / "certs")));
    EXPECT_FALSE(complete);
}

TEST_F(CertExport, AMissingSystemFolderIsPassedOver) {
    WriteFile(systemDir / "a.pem", MakeCertificate({"First"}));
    // The missing folder stands first in the colon-separated list, so giving up on it would lose
    // the certificate in the second one.
    env.Set("SSL_CERT_DIR", (dir.Path() / "missing").string() + ":" + systemDir.string());
    localmachine::PrepareCerts(W(out));
    EXPECT_EQ(CertFiles(out).size(), 1u);
}

TEST_F(CertExport, AMissingExtraCaFileRaisesCertException) {
    // Unlike a missing system folder, a missing file that the caller named explicitly is an error.
    EXPECT_THROW(localmachine::PrepareCerts(W(out), W(dir.Path() / "missing.pem")),
                 localmachine::CertException);
}

TEST(CertExportSystem, ExportsTheMachinesTrustAnchors) {
    TempDir dir;
    // The export runs before the skip, so it must get by without throwing even on a machine that
    // has no bundle.
    localmachine::PrepareCerts(W(dir.Path() / "certs"));
    if (!fs::exists("/etc/ssl/certs/ca-certificates.crt")) GTEST_SKIP() << "no ca-certificates";
    EXPECT_GT(CertFiles(dir.Path() / "certs").size(), 50u);
}

TEST(MacAddress, SelectionSkipsHostSideVirtualAdaptersAndFormatsLowerCase) {
    using Bytes = std::array<unsigned char, 6>;
    // The first address is passed over and the second one chosen, although it comes later in the
    // list.
    EXPECT_EQ(localmachine::SelectMacAddress({Bytes{0x00, 0x50, 0x56, 0xC0, 0x00, 0x08},
                                              Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}),
              L"00-1a-2b-3c-4d-5e");
    // This address shares its first three bytes with the skipped one but has C1 as the fourth, so
    // three matching bytes alone do not rule an adapter out.
    EXPECT_EQ(localmachine::SelectMacAddress({Bytes{0x00, 0x50, 0x56, 0xC1, 0xAA, 0xBB}}),
              L"00-50-56-c1-aa-bb");
    try {
        localmachine::SelectMacAddress({Bytes{0x00, 0x50, 0x56, 0xC0, 0x00, 0x01}});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetMacAddress, Can't find an adapter");
    }
}

TEST(MacAddress, MachineAddressHasTheTextForm) {
    std::wstring mac;
    try {
        mac = localmachine::GetMacAddress();
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no network adapter with a hardware address";
    }
    // Six bytes of two digits plus five dashes make 17 characters, with the dashes at positions 2,
    // 5, 8, 11 and 14.
    ASSERT_EQ(mac.size(), 17u);
    EXPECT_NE(mac, L"00-00-00-00-00-00");
    for (std::size_t i = 2; i < mac.size(); i += 3) EXPECT_EQ(mac[i], L'-');
}

}  // namespace
