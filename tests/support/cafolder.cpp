/*
 * Parses a PEM certificate to get its subject hash, then copies the file under that name,
 * replacing an earlier copy.
 */
#include "support/cafolder.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

namespace testsupport {

void WriteHashedCaFolder(const std::filesystem::path& caFile, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    FILE* in = std::fopen(caFile.c_str(), "r");
    if (!in) throw std::runtime_error("cannot read " + caFile.string());
    X509* cert = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    if (!cert) throw std::runtime_error("not a PEM certificate: " + caFile.string());
    char name[16];
    // Eight hex digits, ".0" and the terminator take 11 of the 16 bytes. The suffix is fixed, so a
    // second certificate with the same subject hash overwrites the first.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    std::filesystem::copy_file(caFile, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace testsupport
