// The application object's wiring of diagnostics: the Help menu's diagnostics, legal and privacy
// commands and the report of an earlier crash.
#include "app/dialcraftapp.h"

#include <exception>

#include "app/diagnosticscollection.h"
#include "app/logfolder.h"
#include "dialcraftversion.h"
#include "engine/core/engineversion.h"
#include "engine/core/iremotesettings.h"
#include "engine/engine.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"
#include "platform/crashfilter.h"
#include "platform/crashreportfolder.h"
#include "views/abstractview.h"
#include "views/menuids.h"

namespace {

orlisk::LogChannel general(L"general");

}  // namespace

// OnInit calls this before the engine and the account exist. What is known by then is copied in at
// once; the engine's version, the user's id and the two page addresses are functions, so they are
// looked up when a command needs them.
void DialcraftApp::CreateDiagnostics() {
    std::filesystem::path logFolder;
    try {
        logFolder = DefaultLogFolder();
    } catch (const std::exception& e) {
        // A missing folder does not stop the start: logFolder stays empty, which the collection
        // takes as none configured.
        ORLISK_LOG(general, orlisk::sev::warning) << L"Diagnostics without logs: " << e.what();
    }
    diagnostics_ = std::make_unique<DiagnosticsCollection>(DiagnosticsCollection::Services{
        .settings = settings_.get(),
        .logging = orlisk::Logging::Instance().get(),
        .logFolder = logFolder,
        .logPrefix = kLogFilePrefix,
        .parent = [this]() -> wxWindow* { return MainView(); },
        .markCollecting =
            [this](bool collecting) {
                if (gui::AbstractView* view = MainView())
                    view->SetDiagnosticsCollecting(collecting);
            },
        .cards = GetZiruDerManager(),
        .notices = this,
        .supportAddress = appSettings_->GetSupportMailAddress(),
        .applicationVersion = DIALCRAFT_VERSION_TEXT,
        .engineVersion = [this] { return engine_->GetVersion()->GetVersionString(); },
        .userId =
            [this] {
                // Null until the account exists and has remote settings; the collection then gets
                // an empty text.
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetUserId(L"") : std::wstring();
            },
        .legalUrl =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetLegalUrl() : std::wstring();
            },
        .privacyUrl =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                return remote ? remote->GetPrivacyUrl() : std::wstring();
            }});
}

void DialcraftApp::OnDiagnosticsCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case gui::menuid::kCollectDiagnostics: diagnostics_->OnCollectDiagnostics(); return;
        case gui::menuid::kEmailDiagnostics: diagnostics_->OnEmailDiagnostics(); return;
        case gui::menuid::kLegal: diagnostics_->OnLegalInformation(); return;
        case gui::menuid::kPrivacy: diagnostics_->OnPrivacyPolicy(); return;
        // The event table sends whole id ranges here, so an id without a case is passed on to
        // other handlers.
        default: event.Skip();
    }
}

// Start calls this last, once the main view is up, because the notice needs a view to appear in.
void DialcraftApp::ReportEarlierCrash() {
    const CrashReportFolder reports(CrashFilter::DefaultFolder(), CrashFilter::ProgramName());
    // Old reports are pruned first, so only one that survives the pruning can be announced.
    reports.Prune(std::filesystem::file_time_type::clock::now());
    const std::optional<std::filesystem::path> report = reports.TakeNewReport();
    if (!report) return;
    const std::wstring text =
        wxString::Format(
            _("An internal error has occurred. A diagnostics report was saved in '%s'"),
            report->wstring())
            .ToStdWstring();
    // Logged as well as shown: without a main view ShowNotification only writes a debug line.
    ORLISK_LOG(general, orlisk::sev::warning) << text;
    ShowNotification(text);
}
