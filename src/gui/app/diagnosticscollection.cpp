/*
 * Switches diagnostic logging on and off, reports the outcome and mails the newest log to support.
 * A toggle goes from OnCollectDiagnostics through StoreAndApply, which saves the setting, to
 * ApplyDiagnosticLogging, which changes the file output and turns the result into a card or an
 * error dialog. The mark that shows collecting follows that result, or goes back to off when the
 * user refuses. Mailing works on whatever log files are in the folder, and the two page commands
 * share one check of the address.
 */
#include "app/diagnosticscollection.h"

#include <system_error>

#include <wx/artprov.h>
#include <wx/intl.h>
#include <wx/utils.h>
#include <boost/algorithm/string/replace.hpp>

#include "appservices/inotificationmanager.h"
#include "desktop/browserlauncher.h"
#include "desktop/diagnosticsmail.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/platformutils.h"
#include "presence/ziruderitem.h"
#include "toolkit/messagedialog.h"

namespace {

orlisk::LogChannel g_diagnosticsChannel(L"general");

constexpr int kCardType = 2;
constexpr int kCardCloseMode = 1;
constexpr int kWarningIcon = 1;

// Looked up at each call, so the text follows the language set at that time.
std::wstring Translated(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// Fills the numbered places of a translated text, whose order a translation may change.
// "Application version: %1% [%2%]" with "5.0" and "7" gives "Application version: 5.0 [7]". When
// second is left out, a %2% in the text becomes empty.
std::wstring Filled(std::wstring text, const std::wstring& first, const std::wstring& second = {}) {
    boost::replace_all(text, L"%1%", first);
    boost::replace_all(text, L"%2%", second);
    return text;
}

bool IsWebAddress(const std::wstring& url) {
    return url.starts_with(L"https://") || url.starts_with(L"http://");
}

}  // namespace

DiagnosticsCollection::DiagnosticsCollection(Services services) : services_(std::move(services)) {}

DiagnosticsCollection::~DiagnosticsCollection() = default;

// Works as a toggle on the stored setting. Switching off happens at once, while switching on first
// asks, and nothing is stored until the question is accepted.
void DiagnosticsCollection::OnCollectDiagnostics() {
    if (services_.settings->GetDebugLogsEnabled()) {
        StoreAndApply(false);
        return;
    }
    wxWindow* parent = services_.parent ? services_.parent() : nullptr;
    auto* question = new MessageDialog(parent, Translated("Collect diagnostics"),
                                       Translated("Diagnostics do not contain any sensitive "
                                                  "information and are used for the purpose of "
                                                  "fault isolation."),
                                       wxOK | wxCANCEL, wxART_QUESTION);
    confirmed_ = question->accepted.connect([this] { StoreAndApply(true); });
    // A refusal leaves the setting and the logging untouched and only sets the mark back to off.
    refused_ = question->rejected.connect([this] { Mark(false); });
}

void DiagnosticsCollection::StoreAndApply(bool enable) {
    ORLISK_LOG(g_diagnosticsChannel, orlisk::sev::info)
        << L"Diagnostics collection " << (enable ? L"on" : L"off");
    services_.settings->SetDebugLogsEnabled(enable);
    ApplyDiagnosticLogging(enable);
}

// Applies a state without storing it; StoreAndApply does the storing. Without a log folder there
// is nothing to switch, and neither a card nor the mark changes.
void DiagnosticsCollection::ApplyDiagnosticLogging(bool enable) {
    if (services_.logFolder.empty()) return;
    FileLoggingResult result;
    ConfigureFileLogging(enable, result);
    ShowDiagnosticLoggingResult(result, enable);
}

// Sets result on each path. Its text is the folder, except for kFailed, where it is the message of
// the exception.
void DiagnosticsCollection::ConfigureFileLogging(bool enable, FileLoggingResult& result) {
    const std::wstring folder = orlisk::Utf8ToWideString(services_.logFolder.string());
    if (enable) {
        try {
            services_.logging->EnableFileOutput(folder, services_.logPrefix);
            result = {FileLoggingResult::kStarted, folder};
        } catch (const std::exception& e) {
            result = {FileLoggingResult::kFailed, orlisk::Utf8ToWideString(e.what())};
        }
        return;
    }
    // File output stops before the files are deleted, so the logger is not writing to a file that
    // is being removed.
    services_.logging->DisableFileOutput();
    std::error_code error;
    // Starts as true so that a missing folder counts as all removed: there is nothing left to
    // delete.
    bool removed = true;
    if (std::filesystem::is_directory(services_.logFolder, error)) {
        try {
            removed = services_.logging->DeleteLogFiles(folder, services_.logPrefix);
        } catch (const std::filesystem::filesystem_error& e) {
            ORLISK_LOG(g_diagnosticsChannel, orlisk::sev::warning)
                << L"ConfigureFileLogging: " << e.what();
            // A thrown file system error and a false from DeleteLogFiles end the same way, as
            // kNotAllRemoved, and the user is told to look into the folder.
            removed = false;
        }
    }
    result = {removed ? FileLoggingResult::kRemoved : FileLoggingResult::kNotAllRemoved, folder};
}

// Codes with a text of their own break out of the switch and share the card code below it. A
// failure shows a dialog and returns, leaving the card and the mark as they are.
void DiagnosticsCollection::ShowDiagnosticLoggingResult(const FileLoggingResult& result,
                                                        bool mark) {
    std::wstring text;
    switch (result.code) {
        case FileLoggingResult::kStarted:
            text = Filled(Translated("Diagnostic logging is enabled. Log files are stored in the "
                                     "folder: %1%"),
                          result.text);
            break;
        case FileLoggingResult::kRemoved:
            text = Translated(
                "Diagnostic logging has been disabled and all log files have been removed.");
            break;
        case FileLoggingResult::kNotAllRemoved:
            text = Filled(Translated("Diagnostic logging has been disabled, but not all log files "
                                     "could be removed. Please check the folder %1% and remove "
                                     "them manually."),
                          result.text);
            break;
        case FileLoggingResult::kFailed:
            new MessageDialog(services_.parent ? services_.parent() : nullptr,
                              Translated("Collect diagnostics"), result.text, wxOK, wxART_ERROR);
            return;
        default:
            // Any other code has nothing to tell: an earlier card is taken away and only the mark
            // is set. The timer goes first because its callback resets card_ too.
            cardClose_.reset();
            card_.reset();
            Mark(mark);
            return;
    }
    auto card = std::make_unique<mdl::ZiruDerItem>(services_.cards, kCardType, kCardCloseMode);
    card->AddTextMember(text);
    if (result.code == FileLoggingResult::kNotAllRemoved) card->SetIcon(kWarningIcon);
    // Replaces an earlier card before the new one is published, so at most one card of this object
    // is held at a time.
    card_ = std::move(card);
    card_->Publish();
    // The callback drops whatever card_ holds when it runs, so the timer is renewed together with
    // the card.
    cardClose_ = std::make_unique<mdl::AsyncExec>([this] { card_.reset(); }, kCardMs, true);
    Mark(mark);
}

void DiagnosticsCollection::Mark(bool collecting) {
    if (services_.markCollecting) services_.markCollecting(collecting);
}

// Builds three lines for support: system, versions and user. The engine version and the user id
// come from optional functions; a missing engine version leaves empty brackets, and an empty user
// id becomes "unknown".
std::wstring DiagnosticsCollection::MailBody() const {
    const std::wstring userId = services_.userId ? services_.userId() : L"";
    return Filled(Translated("Operating system: %1% (%2%)"), GetWindowsVersionName(),
                  wxGetOsDescription().ToStdWstring()) +
           L"\r\n" +
           Filled(Translated("Application version: %1% [%2%]"), services_.applicationVersion,
                  services_.engineVersion ? services_.engineVersion() : L"") +
           L"\r\n" + Filled(Translated("User name: %1%"), userId.empty() ? L"unknown" : userId);
}

// Returns an empty path when the folder is missing or holds no file ending in ".log". Entries
// whose type or time can't be read are passed over, so one bad file doesn't hide the others.
std::filesystem::path DiagnosticsCollection::FindNewestLogFile(
    const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path newest;
    std::filesystem::file_time_type newestTime;
    if (!std::filesystem::is_directory(folder, error)) return newest;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error) || entry.path().extension() != ".log") continue;
        const auto time = entry.last_write_time(error);
        if (error) continue;
        // The first candidate is taken whatever its time, because newestTime holds no real file
        // time yet. With equal times the later entry of the walk wins.
        if (newest.empty() || time >= newestTime) {
            newest = entry.path();
            newestTime = time;
        }
    }
    return newest;
}

// The log is flushed before the newest file is picked, so lines still in memory reach both the
// choice by time and the attachment. Each later step needs the one before it, and a failure up to
// the zipping is shown to the user.
void DiagnosticsCollection::OnEmailDiagnostics() {
    const std::wstring body = MailBody();
    services_.logging->FlushLogFiles();
    const std::filesystem::path log = FindNewestLogFile(services_.logFolder);
    if (log.empty()) {
        services_.notices->ShowNotification(Translated("Unable to find log file."));
        return;
    }
    // The draft is kept beside the logs; the mail program gets the zipped log as its
    // attachment, which goes with the logs when diagnostics are switched off.
    std::filesystem::path attachment;
    // An empty path from Create means that no draft was written, and the zipping is then not
    // tried. ZipLogFile fills attachment, which OpenMailDraft needs below.
    if (gui::DiagnosticsMail::Create(services_.supportAddress, L"", body, log).empty() ||
        !gui::DiagnosticsMail::ZipLogFile(log, attachment)) {
        services_.notices->ShowNotification(Translated("Unable to create mail."));
        return;
    }
    if (!OpenMailDraft(services_.supportAddress, body, attachment))
        ORLISK_LOG(g_diagnosticsChannel, orlisk::sev::warning)
            << L"OnEmailDiagnostics: the mail program could not be started";
}

// A missing function counts as an empty address, so the command does nothing when no page is
// provisioned. OnPrivacyPolicy works the same way.
void DiagnosticsCollection::OnLegalInformation() {
    OpenProvisionedPage(services_.legalUrl ? services_.legalUrl() : L"", L"legal information");
}

void DiagnosticsCollection::OnPrivacyPolicy() {
    OpenProvisionedPage(services_.privacyUrl ? services_.privacyUrl() : L"", L"privacy policy");
}

// Returns silently for an empty address, but logs a refused address and a browser that didn't
// start. The what text serves only these log lines.
void DiagnosticsCollection::OpenProvisionedPage(const std::wstring& url, const wchar_t* what) {
    if (url.empty()) return;
    // The address comes from the server: only web pages are opened.
    if (!IsWebAddress(url)) {
        ORLISK_LOG(g_diagnosticsChannel, orlisk::sev::warning)
            << L"Not opening the " << what << L" page, not a web address: " << url;
        return;
    }
    if (!OpenInDefaultBrowser(url))
        ORLISK_LOG(g_diagnosticsChannel, orlisk::sev::warning)
            << L"No browser could open the " << what << L" page";
}
