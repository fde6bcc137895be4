#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

class wxWindow;

namespace orlisk {
class Logging;
}
namespace mdl {
class AsyncExec;
class IAppSettingsManager;
class INotificationManager;
class IZiruDerManager;
class ZiruDerItem;
}  // namespace mdl

// The Help menu's diagnostics: switching diagnostic file logging on (after the user confirmed)
// and off (its files removed), the notices that report it, the e-mail to support with the
// newest log zipped and attached, and the provisioned legal and privacy pages. Owned by the
// application object; GUI thread.
class DiagnosticsCollection {
public:
    // How long a diagnostics card stays [ms].
    static constexpr int kCardMs = 30000;

    struct FileLoggingResult {
        enum Code { kNothing = 0, kStarted = 1, kRemoved = 2, kNotAllRemoved = 3, kFailed = 4 };
        int code = kNothing;
        std::wstring text;
    };

    struct Services {
        mdl::IAppSettingsManager* settings = nullptr;
        orlisk::Logging* logging = nullptr;
        // Where the log files go; empty when none is configured.
        std::filesystem::path logFolder;
        // The log files' name prefix.
        std::wstring logPrefix;
        // The parent of the question and of the error box; may answer null.
        std::function<wxWindow*()> parent;
        // Sets the menu's check mark; nothing while there is no main view.
        std::function<void(bool collecting)> markCollecting;
        boost::weak_ptr<mdl::IZiruDerManager> cards;
        mdl::INotificationManager* notices = nullptr;
        std::wstring supportAddress;
        // The mail's text lines: the application and engine versions and the signed-in user.
        std::wstring applicationVersion;
        std::function<std::wstring()> engineVersion;
        std::function<std::wstring()> userId;
        std::function<std::wstring()> legalUrl;
        std::function<std::wstring()> privacyUrl;
    };

    explicit DiagnosticsCollection(Services services);
    ~DiagnosticsCollection();
    DiagnosticsCollection(const DiagnosticsCollection&) = delete;
    DiagnosticsCollection& operator=(const DiagnosticsCollection&) = delete;

    // "Collect diagnostics": off at once, on once the user confirmed.
    void OnCollectDiagnostics();
    // "Email collected diagnostics".
    void OnEmailDiagnostics();
    void OnLegalInformation();
    void OnPrivacyPolicy();

    void ApplyDiagnosticLogging(bool enable);
    // On: file logging into the log folder. Off: file logging stops and this program's log
    // files and mail drafts in the folder are removed.
    void ConfigureFileLogging(bool enable, FileLoggingResult& result);
    void ShowDiagnosticLoggingResult(const FileLoggingResult& result, bool mark);

    // The mail's text: the system, the versions and the user, one a line.
    std::wstring MailBody() const;
    // The regular file with the extension ".log" written last in `folder`; of equal times the one
    // met later. Empty when there is none.
    static std::filesystem::path FindNewestLogFile(const std::filesystem::path& folder);

    // The card on show, or null.
    mdl::ZiruDerItem* GetCard() const { return card_.get(); }

private:
    void StoreAndApply(bool enable);
    void Mark(bool collecting);
    void OpenProvisionedPage(const std::wstring& url, const wchar_t* what);

    Services services_;
    std::unique_ptr<mdl::ZiruDerItem> card_;
    std::unique_ptr<mdl::AsyncExec> cardClose_;
    boost::signals2::scoped_connection confirmed_;
    boost::signals2::scoped_connection refused_;
};
