#include "gui/desktop/browserlauncher.h"

#include <cstdlib>
#include <vector>

#include <wx/utils.h>

#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace {
orlisk::LogChannel channel(L"gui");
}

bool OpenInDefaultBrowser(const std::wstring& url) {
    const char* browsers = std::getenv("BROWSER");
    if (browsers == nullptr || *browsers == '\0') return wxLaunchDefaultBrowser(url);
    std::string first(browsers);
    first = first.substr(0, first.find(':'));
    const wxString command = orlisk::Utf8ToWideString(first);
    const wxString target = url;
    const wxChar* arguments[] = {command.wc_str(), target.wc_str(), nullptr};
    const long pid = wxExecute(arguments, wxEXEC_ASYNC);
    if (pid <= 0) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"OpenInDefaultBrowser: cannot start " << command.ToStdWstring();
        return false;
    }
    return true;
}
