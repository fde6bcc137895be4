#pragma once

#include <memory>
#include <string>

#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "orliskutils/textconversion.h"
#include "support/labserverprocess.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace testsupport {

// The lab server and an HTTP manager that trusts it as the engine does (the system's trust
// anchors plus the lab's test CA), on a virtual-time loop that runs what the HTTP thread hands
// back. Test fixtures derive from it beside ::testing::Test; its members are ready before theirs.
struct LabHttps {
    LabServerProcess lab;
    VirtualEventLoop loop;
    TempDir certDir;
    mdl::CertStore certs{(certDir.Path() / "certs").wstring(), true, lab.CaFile().wstring()};
    std::shared_ptr<mdl::HttpManager> http =
        std::make_shared<mdl::HttpManager>(&certs, "dialcraft-test/1.0");

    // The lab's https address with `path` appended.
    std::wstring Url(const std::string& path) const {
        return lab.BaseUrlW() + orlisk::Utf8ToWideString(path);
    }
};

}  // namespace testsupport
