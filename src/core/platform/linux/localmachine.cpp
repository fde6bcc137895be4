#include "platform/localmachine.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace localmachine {

namespace {

orlisk::LogChannel g_localMachineChannel(L"engine");

using err_msg = boost::error_info<struct tag_err_msg, std::string>;
using err_code = boost::error_info<struct tag_err_code, int>;

namespace fs = std::filesystem;

// Marks a certificate folder as ours: only a folder holding it may be removed.
constexpr const char* kOwnerMarker = ".dialcraft-certs";

struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

fs::path ToPath(const std::wstring& text) { return fs::path(orlisk::ToNarrowString(text)); }

std::string OneLineSubject(X509* certificate) {
    char buffer[512] = {};
    X509_NAME_oneline(X509_get_subject_name(certificate), buffer, sizeof buffer);
    return buffer;
}

// Valid now: started before this moment and ends after it. Times that cannot be compared count
// as not valid.
bool IsValidNow(X509* certificate) {
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

// A trust anchor is a self-issued CA certificate; intermediates and server certificates found in
// a source are not trusted on their own.
bool IsTrustAnchor(X509* certificate) {
    return X509_check_ca(certificate) > 0 && X509_NAME_cmp(X509_get_subject_name(certificate),
                                                           X509_get_issuer_name(certificate)) == 0;
}

std::string DerDigest(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

void AppendPemCertificates(const fs::path& file, std::vector<X509Ptr>& out) {
    BioPtr bio(BIO_new_file(file.c_str(), "r"));
    if (!bio) return;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        out.emplace_back(certificate);
    }
}

// Every certificate of a PEM file or of the PEM files of a folder (in name order), each one
// once: a CA folder holds the same certificate under several names.
std::vector<X509Ptr> ReadSource(const fs::path& source) {
    std::error_code error;
    std::vector<fs::path> files;
    if (fs::is_directory(source, error)) {
        for (const auto& entry : fs::directory_iterator(source, error)) {
            if (entry.is_regular_file(error)) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(source, error)) {
        files.push_back(source);
    } else {
        BOOST_THROW_EXCEPTION(CertException() << err_msg("Can't CertOpenSystemStore"));
    }
    std::vector<X509Ptr> all;
    for (const auto& file : files) AppendPemCertificates(file, all);
    std::set<std::string> seen;
    std::vector<X509Ptr> unique;
    for (auto& certificate : all) {
        if (seen.insert(DerDigest(certificate.get())).second)
            unique.push_back(std::move(certificate));
    }
    return unique;
}

void WriteCertificate(const fs::path& certPath, X509* certificate, HashCounter& counter) {
    const std::uint32_t hash =
        X509_NAME_hash_ex(X509_get_subject_name(certificate), nullptr, nullptr, nullptr);
    char name[32];
    std::snprintf(name, sizeof name, "%08x.%u", static_cast<unsigned>(hash), counter[hash]++);
    std::string pem;
    x509_to_pem(certificate, pem);
    std::ofstream file(certPath / name, std::ios::binary | std::ios::trunc);
    file.write(pem.data(), static_cast<std::streamsize>(pem.size()));
    file.close();
    if (!file) {
        throw fs::filesystem_error("can't write certificate file", certPath / name,
                                   std::make_error_code(std::errc::io_error));
    }
}

// False when the certificate should have been written and was not.
bool ExportOne(const fs::path& certPath, X509* certificate, HashCounter& counter) {
    if (!IsValidNow(certificate)) {
        ORLISK_LOG(g_localMachineChannel, orlisk::sev::error)
            << L"ExportCertStore: Ignoring expired certificate: " << OneLineSubject(certificate);
        return true;
    }
    if (!IsTrustAnchor(certificate)) {
        ORLISK_LOG(g_localMachineChannel, orlisk::sev::debug)
            << L"ExportCertStore: Ignoring certificate that is no trust anchor: "
            << OneLineSubject(certificate);
        return true;
    }
    try {
        WriteCertificate(certPath, certificate, counter);
        ORLISK_LOG(g_localMachineChannel, orlisk::sev::debug)
            << L"ExportCertStore: Exporting certificate: " << OneLineSubject(certificate);
        return true;
    } catch (const fs::filesystem_error& e) {
        ORLISK_LOG(g_localMachineChannel, orlisk::sev::error)
            << L"ExportCertStore, Caught exception: " << boost::diagnostic_information(e);
        return false;
    }
}

// The folders OpenSSL itself trusts by default: SSL_CERT_DIR (colon-separated) or the built-in
// one (/usr/lib/ssl/certs, that is /etc/ssl/certs from ca-certificates).
std::vector<fs::path> SystemCertPaths() {
    const char* fromEnv = std::getenv(X509_get_default_cert_dir_env());
    std::string list = fromEnv && *fromEnv ? fromEnv : X509_get_default_cert_dir();
    std::vector<fs::path> folders;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) folders.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool IsOurs(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / kOwnerMarker, error);
}

// Clears the folder for a new export. False when it belongs to someone else: then nothing may
// be written into it.
bool ClearFolder(const fs::path& certPath) {
    std::error_code error;
    if (!fs::exists(certPath, error)) return true;
    if (!IsOurs(certPath)) {
        if (fs::is_directory(certPath, error) && fs::is_empty(certPath, error)) return true;
        ORLISK_LOG(g_localMachineChannel, orlisk::sev::error)
            << L"PrepareCerts, Refusing to use a folder this program did not create: "
            << certPath.string();
        return false;
    }
    fs::remove_all(certPath, error);
    if (error) {
        ORLISK_LOG(g_localMachineChannel, orlisk::sev::debug)
            << L"PrepareCerts, Cant remove directory: " << error.message();
    }
    return true;
}

void MarkOurs(const fs::path& certPath) {
    std::ofstream marker(certPath / kOwnerMarker, std::ios::trunc);
    marker << "Trusted certificates exported by Dialcraft; rebuilt at every start.\n";
    if (!marker) {
        throw fs::filesystem_error("can't write folder marker", certPath / kOwnerMarker,
                                   std::make_error_code(std::errc::io_error));
    }
}

std::string MacText(const std::array<unsigned char, 6>& bytes) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

std::vector<std::array<unsigned char, 6>> HardwareAddresses() {
    std::vector<std::array<unsigned char, 6>> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        if (entry->ifa_flags & IFF_LOOPBACK) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen < 6) continue;
        std::array<unsigned char, 6> bytes;
        std::copy_n(link->sll_addr, 6, bytes.begin());
        if (std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; }))
            continue;
        addresses.push_back(bytes);
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace

bool PrepareCerts(const std::wstring& certPath, const std::wstring& extraCaFile,
                  SystemAnchors system) {
    ORLISK_LOG(g_localMachineChannel, orlisk::sev::debug)
        << L"PrepareCerts, using certPath " << certPath;
    const fs::path folder = ToPath(certPath);
    bool complete = true;
    try {
        if (!ClearFolder(folder)) return false;
        fs::create_directories(folder);
        MarkOurs(folder);
        HashCounter counter;
        for (const auto& folder :
             system == SystemAnchors::Copy ? SystemCertPaths() : std::vector<fs::path>{}) {
            std::error_code error;
            if (!fs::is_directory(folder, error)) {
                ORLISK_LOG(g_localMachineChannel, orlisk::sev::warning)
                    << L"PrepareCerts, no system certificate folder " << folder.string();
                continue;
            }
            complete &=
                ExportCertStore(certPath, orlisk::Utf8ToWideString(folder.string()), counter);
        }
        if (!extraCaFile.empty()) complete &= ExportCertStore(certPath, extraCaFile, counter);
    } catch (const fs::filesystem_error& e) {
        ORLISK_LOG(g_localMachineChannel, orlisk::sev::debug)
            << L"PrepareCerts, Caught exception: " << boost::diagnostic_information(e);
        return false;
    }
    return complete;
}

std::vector<std::wstring> SystemCertFolders() {
    std::vector<std::wstring> folders;
    for (const auto& folder : SystemCertPaths()) {
        folders.push_back(orlisk::Utf8ToWideString(folder.string()));
    }
    return folders;
}

bool RemoveCerts(const std::wstring& certPath) {
    const fs::path folder = ToPath(certPath);
    std::error_code error;
    if (!fs::exists(folder, error)) return true;
    if (!IsOurs(folder)) return false;
    fs::remove_all(folder, error);
    return !error;
}

bool ExportCertStore(const std::wstring& certPath, const std::wstring& source,
                     HashCounter& counter) {
    ORLISK_LOG(g_localMachineChannel, orlisk::sev::debug)
        << L"ExportCertStore, certPath " << certPath << L", storeName " << source;
    const fs::path folder = ToPath(certPath);
    bool complete = true;
    for (const auto& certificate : ReadSource(ToPath(source))) {
        complete &= ExportOne(folder, certificate.get(), counter);
    }
    return complete;
}

void x509_to_pem(X509* certificate, std::string& bytes) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) BOOST_THROW_EXCEPTION(CertException() << err_msg("x509_to_pem, Can't BIO_new"));
    if (!PEM_write_bio_X509(bio.get(), certificate)) {
        BOOST_THROW_EXCEPTION(CertException()
                              << err_msg("x509_to_pem, Can't PEM_write_bio_X509") << err_code(0));
    }
    char piece[512];
    int read = 0;
    while ((read = BIO_read(bio.get(), piece, sizeof piece)) > 0) bytes.append(piece, read);
}

std::wstring SelectMacAddress(const std::vector<std::array<unsigned char, 6>>& addresses) {
    for (const auto& bytes : addresses) {
        const std::string text = MacText(bytes);
        if (text.rfind("00-50-56-c0", 0) != 0) return orlisk::ToWideString(text);
    }
    throw std::runtime_error("GetMacAddress, Can't find an adapter");
}

std::wstring GetMacAddress() { return SelectMacAddress(HardwareAddresses()); }

bool IsWindows7OrNewer() {
    ORLISK_LOG(g_localMachineChannel, orlisk::sev::debug) << L"System is Windows 7 or newer";
    return true;
}

}  // namespace localmachine
