// The application object's wiring of the log tab: the communication history, else the call event
// log.
#include "app/dialcraftapp.h"

#include "app/appviewservices.h"
#include "calls/callmanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/ivcardcache.h"
#include "engine/settings/settingsmanager.h"
#include "history/commhistorylistitem.h"
#include "history/commhistorylogtabpage.h"
#include "history/logtabpage.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"

// The settings, the account and its managers are looked up inside the lambda, when it runs and not
// when it is registered, so a page gets what the account offers at that moment. The lambda holds a
// bare this, so it must not run after the application object is gone.
void DialcraftApp::SetLogPageMaker() {
    // The log slot shows the communication history where the server keeps one, else the call
    // event log.
    gui::StandardView::SetPageMaker(
        gui::StandardView::Slot::Log,
        [this](gui::AbstractView&, gui::TabControl& tabs) -> gui::TabPage* {
            // This setting alone picks the branch: when it is true but a history service is
            // missing, the maker returns null and does not fall back to the event log.
            if (!settings_->GetLogApi2(false)) {
                if (account_->GetEventLogManager() == nullptr) return nullptr;
                return new gui::LogTabPage(
                    &tabs, gui::CallLogServices{.eventLog = account_->GetEventLogManager(),
                                                .account = account_.get(),
                                                .calls = callManager_.get(),
                                                .cards = GetZiruDerManager(),
                                                .makeContactSearch = MakeContactNumberSearch()});
            }
            gui::HistoryServices services;
            services.history = account_->GetCommHistoryManager();
            services.cache = account_->GetVcardCache();
            // Only these two are checked; cards and calls are passed on as they are.
            if (services.history == nullptr || services.cache == nullptr) return nullptr;
            services.cards = GetZiruDerManager();
            services.account = account_.get();
            services.calls = callManager_.get();
            services.notices = this;
            // Reads viewServices_ at the time of the click or other request, not while the page is
            // made.
            services.openPage = [this](const std::wstring& title, const std::wstring& address) {
                viewServices_->OpenBrowserFrame(title, address);
            };
            // The new page is handed out as a raw pointer; nothing here keeps or deletes it.
            return new gui::CommHistoryLogTabPage(&tabs, services,
                                                  [](gui::CommHistoryListWindow& list) {
                                                      return new gui::CommHistoryListItem(list);
                                                  });
        });
}
