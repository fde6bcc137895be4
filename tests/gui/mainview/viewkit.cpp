/*
 * Stands in for the program behind the views: settings, account events, remote configuration,
 * requests and sounds all come from memory or a test folder. A test changes state through the kit,
 * which stores the new value and then fires the matching signal to the connected views. What the
 * views ask for in return is recorded for the test to check. Connections, requests and sounds are
 * handed out as shared handles, and letting go of a handle ends what it stands for.
 */
#include "mainview/viewkit.h"

#include <filesystem>

#include <wx/menu.h>

#include "sipstack/message/nameaddr.h"
#include "support/settingsstorefolder.h"
#include "views/menuids.h"

namespace viewtest {

namespace {

// The slot stays connected only while a copy of the returned handle lives; a caller that ignores
// the result is disconnected at once.
template <class Signal, class Slot>
gui::IViewServices::Connection Keep(Signal& signal, Slot slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(slot)));
}

}  // namespace

TestContact::TestContact(const std::string& nameAddr)
    : Contact(nullptr, mdl::RemoteId(sip::NameAddr(nameAddr), false)) {}

TestViewServices::TestViewServices() {
    settings = testsupport::OpenSettingsStore(dir.Path());
    remote = std::make_shared<mdl::RemoteSettings>();
    // Comes last, so the store and the remote settings exist before views can reach this object.
    // The former services are put back on destruction, so nested kits must end in reverse order.
    previous_ = gui::SetViewServices(this);
}

TestViewServices::~TestViewServices() { gui::SetViewServices(previous_); }

void TestViewServices::FireAccountEvent(int type) {
    // Stored before the signal fires, so a slot that calls IsRegistered() already sees the new
    // state.
    lastEvent = std::make_shared<mdl::UserAccountEvent>(type);
    accountEvents(lastEvent);
}

void TestViewServices::Provision(const std::string& document) {
    // Replaces the object instead of changing it, so a holder of the old settings keeps them
    // unchanged; the signal follows once the new ones are in place.
    remote = std::make_shared<mdl::RemoteSettings>(document);
    remoteUpdated();
}

bool TestViewServices::IsRegistered() {
    // Only the latest event counts: false before the first one, and false again after an event of
    // another type.
    return lastEvent != nullptr && lastEvent->type == mdl::UserAccountEvent::kRegistered;
}

gui::IViewServices::Connection TestViewServices::ConnectAccountEvent(AccountEventSlot slot) {
    return Keep(accountEvents, std::move(slot));
}
gui::IViewServices::Connection TestViewServices::ConnectRemoteSettingsUpdated(
    std::function<void()> slot) {
    return Keep(remoteUpdated, std::move(slot));
}
gui::IViewServices::Connection TestViewServices::ConnectFeaturesChanged(
    std::function<void()> slot) {
    return Keep(featuresChanged, std::move(slot));
}
gui::IViewServices::Connection TestViewServices::ConnectRoleChanged(
    std::function<void(const std::wstring&)> slot) {
    return Keep(roleChanged, std::move(slot));
}
gui::IViewServices::Connection TestViewServices::ConnectCallOptionsReset(
    std::function<void()> slot) {
    return Keep(optionsReset, std::move(slot));
}
gui::IViewServices::Connection TestViewServices::ConnectRemoteCallCreated(
    std::function<void()> slot) {
    return Keep(remoteCallCreated, std::move(slot));
}
gui::IViewServices::Connection TestViewServices::ConnectRemoteCallRemoved(
    std::function<void()> slot) {
    return Keep(remoteCallRemoved, std::move(slot));
}
gui::IViewServices::Connection TestViewServices::ConnectQueuesChanged(std::function<void()> slot) {
    // Queue changes come from the queue manager and not from a signal of the kit, so the manager
    // must be set before a view connects.
    return std::make_shared<boost::signals2::scoped_connection>(
        queueManager->ConnectQueuesUpdated(std::move(slot)));
}

// Nothing is sent: the URL is recorded, and the test answers by calling the matching entry of
// `getAnswers`.
std::shared_ptr<void> TestViewServices::SendAccountGet(const std::wstring& url,
                                                       std::function<void()> succeeded) {
    gets.push_back(url);
    auto pending = std::make_shared<std::function<void()>>(std::move(succeeded));
    // A weak pointer leaves the returned handle as the sole owner, so an answer after the caller
    // has dropped it does nothing. The lock keeps the function alive while it runs.
    getAnswers.push_back([weak = std::weak_ptr<std::function<void()>>(pending)] {
        if (auto answer = weak.lock()) (*answer)();
    });
    return pending;
}

std::shared_ptr<void> TestViewServices::PlaySound(const std::wstring& path) {
    // Both failures throw before anything is recorded, so `sounds` and the playing count cover
    // only sounds that started.
    if (soundFails) throw std::runtime_error("no output device");
    if (!std::filesystem::exists(path)) throw std::runtime_error("no such sound file");
    sounds.push_back(std::filesystem::path(path).filename().wstring());
    ++*playing;
    // A shared_ptr made with a deleter runs it even for a null pointer, so the count falls when
    // the last copy of the handle goes.
    return std::shared_ptr<void>(nullptr, [counter = playing](void*) { --*counter; });
}

TestView::TestView(bool attendantMenu, bool toolbar)
    : AbstractView(nullptr, wxVERTICAL, wxBOTH, attendantMenu), toolbar_(toolbar) {}

void TestView::BuildLayout() {
    CreateMenuBar();
    if (toolbar_) CreateToolBar(0, wxID_ANY, "toolbar");
}

void TestView::CheckViewMenuItem() {
    // FindItem() gives null when the menu lacks the item, and then nothing is checked. The menu
    // bar itself must exist, so BuildLayout() comes first.
    if (wxMenuItem* item = GetMenuBar()->FindItem(gui::menuid::kStandardView)) item->Check(true);
}

// Roles and places are numbered from 0: two roles give r0 "Role 0" and r1 "Role 1". A count of 0
// or an empty list leaves its section empty but present.
std::string ConfigurationDocument(int roles, int places,
                                  const std::vector<std::pair<std::string, std::string>>& urls,
                                  const std::vector<std::string>& features) {
    std::string document = "<user-info><user-settings><user-id>alice</user-id><roles>";
    for (int i = 0; i < roles; ++i)
        document += "<role id=\"r" + std::to_string(i) + "\">Role " + std::to_string(i) + "</role>";
    document += "</roles><features>";
    for (const std::string& feature : features)
        document += "<feature><name>" + feature + "</name><enabled>true</enabled></feature>";
    document += "</features><answerplaces>";
    for (int i = 0; i < places; ++i)
        document += "<answerplace type=\"p" + std::to_string(i) + "\" label=\"Place " +
                    std::to_string(i) + "\" uri=\"sip:p" + std::to_string(i) + "@lab.test\"/>";
    document +=
        "</answerplaces></user-settings><sip-server-settings><domain>lab.test</domain>"
        "</sip-server-settings><configuration-settings>";
    // The first of each pair names the element and the second is its text, both put in as given.
    for (const auto& [element, url] : urls)
        document += "<" + element + ">" + url + "</" + element + ">";
    document += "</configuration-settings></user-info>";
    return document;
}

}  // namespace viewtest
