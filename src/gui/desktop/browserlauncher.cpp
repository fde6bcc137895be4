#include "gui/desktop/browserlauncher.h"

#include <cstdlib>

#include <wx/arrstr.h>
#include <wx/utils.h>

#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace {
orlisk::LogChannel channel(L"gui");
}

bool OpenInDefaultBrowser(const std::wstring& url) {
    const char* browsers = std::getenv("BROWSER");
    if (browsers == nullptr || *browsers == '\0') return wxLaunchDefaultBrowser(url);
    const wxString target = url;
    for (const wxString& command : wxSplit(orlisk::Utf8ToWideString(browsers), ':', '\0')) {
        if (command.empty()) continue;
        const wxChar* arguments[] = {command.wc_str(), target.wc_str(), nullptr};
        if (wxExecute(arguments, wxEXEC_ASYNC) > 0) return true;
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"OpenInDefaultBrowser: cannot start " << command.ToStdWstring();
    }
    return false;
}
