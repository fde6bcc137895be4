/*
 * Turns the request texts sent by a tab's page into actions. Start subscribes to the page's
 * requests and to its selection changes, and Stop drops both. A request goes from
 * OnCollaborationCallback through Dispatch, which parses it, to the virtual DoHandleCallback,
 * where a derived class can take on more event types.
 */
#include "browser/widgettabpagemanager.h"

#include <exception>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>

#include "browser/widgettabpage.h"
#include "orliskutils/logstatement.h"
#include "views/pagecall.h"

namespace gui {

namespace {

orlisk::LogChannel g_widgetTabChannel(L"WIDGETTABMANAGER");

}  // namespace

WidgetTabPageManager::WidgetTabPageManager(IWidgetTabManager* owner, WidgetTabPage* page)
    : owner_(owner), page_(page) {}

WidgetTabPageManager::~WidgetTabPageManager() = default;

void WidgetTabPageManager::Start() {
    // The callbacks capture this; the held connections end them on Stop or when the manager is
    // destroyed.
    pageRequest_ = page_->ConnectPageRequest(
        [this](const std::wstring& request) { OnCollaborationCallback(request); });
    selection_ =
        std::make_shared<boost::signals2::scoped_connection>(page_->ConnectSelectionChanged(
            [this](TabPage* page, bool selected) { OnTabPageSelectionChanged(page, selected); }));
}

void WidgetTabPageManager::Stop() {
    pageRequest_.reset();
    selection_.reset();
}

void WidgetTabPageManager::OnCollaborationCallback(const std::wstring& request) {
    // The try spans the handler as well, so a std::exception thrown while a call is placed is
    // logged here and does not travel back through the page's signal.
    try {
        Dispatch(request);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_widgetTabChannel, orlisk::sev::error)
            << L"WidgetTabPageManager::OnCollaborationCallback: Got json parse exception for doc: "
            << request << L" (" << e.what() << L")";
    }
}

void WidgetTabPageManager::Dispatch(const std::wstring& request) {
    boost::property_tree::wptree message;
    std::wistringstream text(request);
    boost::property_tree::read_json(text, message);
    // get throws when eventType is absent, which ends in the caller's catch.
    DoHandleCallback(message.get<std::wstring>(L"eventType"), message);
}

void WidgetTabPageManager::OnTabPageSelectionChanged(TabPage*, bool) {}

void WidgetTabPageManager::DoHandleCallback(const std::wstring& type,
                                            const boost::property_tree::wptree& message) {
    ORLISK_LOG(g_widgetTabChannel, orlisk::sev::trace)
        << L"WidgetTabPageManager::DoHandleCallback: " << type;
    if (type != L"CallUri") return;
    ORLISK_LOG(g_widgetTabChannel, orlisk::sev::info)
        << L"WidgetTabPageManager::DoHandleCallback: received CallUri";
    // Optional on purpose of the flow: a CallUri without a uri is ignored and raises no exception.
    const auto uri = message.get_optional<std::wstring>(L"uri");
    if (uri) PageCall::Place(*uri);
}

}  // namespace gui
