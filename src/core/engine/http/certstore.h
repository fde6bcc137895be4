#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/http/icertstore.h"

namespace mdl {

// The engine's certificate store: the system's hashed CA folders, which OpenSSL reads in place
// (a certificate is loaded only when a chain asks for its subject), and a small folder of its
// own for the anchors of an extra CA file (such as the lab server's test CA), built at
// construction, again at a Refresh that finds the file changed, and removed at destruction. Owned
// by the engine and outliving its HTTP manager; built, refreshed and destroyed on the GUI thread,
// read from any thread.
class CertStore final : public ICertStore {
public:
    // Builds `folder` afresh; a file-system failure leaves it empty (TLS then trusts the system's
    // anchors only), and is logged. A folder this program did not create is never written into.
    CertStore(const std::wstring& folder, bool validate, const std::wstring& extraCaFile = {});
    ~CertStore() override;
    CertStore(const CertStore&) = delete;
    CertStore& operator=(const CertStore&) = delete;

    bool IsValidationEnabled() const override { return validate_; }
    std::wstring GetPath() const override { return folder_; }
    std::vector<std::wstring> GetCaFolders() const override;
    // GUI thread, while no connection is being made.
    void Refresh() override;

private:
    const std::wstring folder_;
    const bool validate_;
    const std::wstring extraCaFile_;
    // Read once: the TLS contexts made later all see the same trust.
    const std::vector<std::wstring> systemFolders_;
    // The extra CA file as the folder was last completely built from; none while it is not.
    std::optional<std::string> exported_;
};

}  // namespace mdl
