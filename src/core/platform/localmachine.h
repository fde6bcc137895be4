#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/certexception.h"

typedef struct x509_st X509;

// Facts about the computer the program runs on: the certificates it trusts, exported as an
// OpenSSL hashed CA folder for the TLS code; a MAC address that identifies this device in
// presence; and the operating-system check the user interface asks. Stateless; any thread.
namespace localmachine {

// Next sequence number per subject-name hash. One counter spans every source of one export, so
// equal hashes from different sources get consecutive file names.
using HashCounter = std::map<std::uint32_t, std::uint32_t>;

// Whether PrepareCerts copies the system's trust anchors into its folder, or leaves them to TLS
// code that reads the system's folders (SystemCertFolders) itself.
enum class SystemAnchors { Copy, Leave };

// Rebuilds `certPath` as a CA folder (files "<8 hex digits of the subject hash>.<n>" in PEM):
// the system's trust anchors (OpenSSL's default certificate folder, or the folders listed in
// SSL_CERT_DIR) unless left out, then those of `extraCaFile` when one is given (the lab
// server's test CA). A folder that this function did not create is never removed or written
// into. File-system errors are logged and swallowed; a CertException passes through. True when
// the folder holds every anchor it should: false after a refusal or a file-system error.
bool PrepareCerts(const std::wstring& certPath, const std::wstring& extraCaFile = {},
                  SystemAnchors system = SystemAnchors::Copy);

// The system's hashed CA folders as OpenSSL reads them: those listed in SSL_CERT_DIR
// (colon-separated), else OpenSSL's built-in one (/usr/lib/ssl/certs, that is /etc/ssl/certs).
std::vector<std::wstring> SystemCertFolders();

// Removes a folder that PrepareCerts created, with everything in it. Anything else is left
// alone. True when the folder is gone.
bool RemoveCerts(const std::wstring& certPath);

// Writes every currently valid self-signed CA certificate of `source` (a PEM file, or a folder
// of PEM files) into `certPath`. Throws CertException "Can't CertOpenSystemStore" when the source
// cannot be read. False when a certificate that belongs in the folder could not be written.
bool ExportCertStore(const std::wstring& certPath, const std::wstring& source,
                     HashCounter& counter);

// Appends the certificate's PEM form to `bytes`. Throws CertException.
void x509_to_pem(X509* certificate, std::string& bytes);

// The first suitable network adapter's hardware address as "xx-xx-xx-xx-xx-xx" (lower case).
// Loopback and all-zero addresses are passed over. Throws std::runtime_error
// "GetMacAddress, Can't find an adapter".
std::wstring GetMacAddress();

// The selection rule of GetMacAddress over adapter addresses in system order: the first one
// whose text does not begin with "00-50-56-c0" (a host-side virtual adapter).
std::wstring SelectMacAddress(const std::vector<std::array<unsigned char, 6>>& addresses);

// Always true here: every supported system has what the "Windows 7 or newer" paths need.
bool IsWindows7OrNewer();

}  // namespace localmachine
