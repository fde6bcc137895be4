/*
 * Sends each SMS through a sender object of its own and turns the XML answer into a result code.
 * SendSms first builds and checks the document; Send then looks up the address, starts a sender,
 * keeps it in senders_ and returns the connection for its result. A sender that is done moves to
 * finished_ and is released on a later turn of the loop. DoStart and DoStop control the running
 * flag that Send requires.
 */
#include "engine/messaging/smsmanager.h"

#include <array>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/messaging/messagetext.h"
#include "engine/messaging/smssender.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sip_manager/bodies/bodynamespaces.h"
#include "xml/parsesaxdocument.h"
#include "xml/writexml.h"
#include "xml/xmlelement.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"messaging");

constexpr std::array<std::pair<std::wstring_view, SmsResponseCode>, 6> kAnswers{{
    {L"OK", OK},
    {L"FAILED_TO_SEND", FAILED_TO_SEND},
    {L"NO_MOBILE_PHONE", NO_MOBILE_PHONE},
    {L"NO_SMS_PROVIDER", NO_SMS_PROVIDER},
    {L"INVALID_NUMBER", INVALID_NUMBER},
    {L"MAX_LENGTH_EXCEEDED", MAX_LENGTH_EXCEEDED},
}};

// The root "sms-response" in the SMS namespace; its word, compared exactly, is the result.
class SmsResponseToken final : public SaxToken {
public:
    explicit SmsResponseToken(SmsResponseCode& code) : code_(code) {}
    void SetValue(const std::wstring& value) override {
        // A word outside the table, such as "ok" in lower case, leaves the preset FAILED_TO_SEND
        // in place.
        for (const auto& [word, code] : kAnswers) {
            if (value == word) {
                code_ = code;
            }
        }
    }

private:
    SmsResponseCode& code_;
};

// Stands above the root element and hands the result reference down to it. For any other root
// nothing sets the code, so the failure preset remains.
class SmsDocumentToken final : public SaxToken {
public:
    explicit SmsDocumentToken(SmsResponseCode& code) : code_(code) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(bodyns::kVendorSms, L"sms-response")) {
            return std::make_shared<SmsResponseToken>(code_);
        }
        return nullptr;
    }

private:
    SmsResponseCode& code_;
};

// The second argument names the offending part in the exception's message.
std::string Encoded(const std::wstring& text, const char* what) {
    std::optional<std::string> utf8 = EncodeMessageText(text);
    if (!utf8) {
        throw std::runtime_error(std::string("The SMS ") + what +
                                 " is empty or holds characters that cannot be sent");
    }
    return *utf8;
}

}  // namespace

SmsManager::SmsManager(IUserAccount& account, IHttpAccount& httpAccount)
    : account_(account), httpAccount_(httpAccount) {}

SmsManager::~SmsManager() = default;

ISmsManager::Connection SmsManager::ConnectRunningChanged(std::function<void(bool)> slot) {
    return runningChanged_.connect(std::move(slot));
}

ISmsManager::Connection SmsManager::SendSms(const std::wstring& to, const std::wstring& text,
                                            const std::wstring& from, Callback callback) {
    return Send(BuildRequest(to, text, from), std::move(callback));
}

ISmsManager::Connection SmsManager::SendSms(const std::wstring& to, const std::wstring& text,
                                            Callback callback) {
    return Send(BuildRequest(to, text, std::nullopt), std::move(callback));
}

std::string SmsManager::BuildRequest(const std::wstring& to, const std::wstring& text,
                                     const std::optional<std::wstring>& from) {
    // Checked here so that nothing is ever sent altered or empty; the writer would turn what it
    // cannot carry into U+FFFD.
    Encoded(to, "number");
    // Only the possible throw matters; the converted bytes are dropped and the wide text goes into
    // the document.
    Encoded(text, "text");
    // A missing sender is left out of the document, but one that is given and empty is refused.
    if (from) {
        Encoded(*from, "sender");
    }
    const std::wstring ns(bodyns::kVendorSms);
    XmlElement root(ns, L"sms");
    root.SetAttribute(std::wstring(bodyns::kXmlns), L"xmlns", ns);
    XmlElement& message = root.AppendElement(ns, L"message");
    // The empty namespace is deliberate: in XML an attribute without a prefix does not take the
    // default namespace.
    message.SetAttribute(L"", L"to", to);
    if (from) {
        message.SetAttribute(L"", L"from", *from);
    }
    message.AppendText(text);
    std::ostringstream out;
    WriteXml(out, root);
    return out.str();
}

SmsResponseCode SmsManager::ParseResponse(const std::string& body) {
    SmsResponseCode code = FAILED_TO_SEND;
    try {
        ParseSaxDocument(L"SmsManager::ParseResponse", body,
                         std::make_shared<SmsDocumentToken>(code));
    } catch (const std::exception& e) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"SmsManager::ParseResponse, unreadable answer: " << orlisk::ToWideString(e.what());
        // Returns the constant, not code, which may already hold OK when a later part of the
        // answer proves unreadable.
        return FAILED_TO_SEND;
    }
    return code;
}

std::wstring SmsManager::SendSmsUrl() const {
    auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    return settings ? settings->GetSendSmsUrl() : std::wstring();
}

// The document is built before this runs, so a bad text is reported even while the service is
// stopped. The address is read afresh for each SMS and may have become empty since the start.
ISmsManager::Connection SmsManager::Send(std::string body, Callback callback) {
    if (!running_) {
        throw std::runtime_error("The SMS Manager is not running");
    }
    const std::wstring url = SendSmsUrl();
    if (url.empty()) {
        throw std::runtime_error("The SMS URL is empty and not configured");
    }
    auto info = std::make_unique<SenderInfo>();
    info->sender = std::make_shared<SmsSender>(httpAccount_, std::move(body), url);
    // The scoped connection ends with its SenderInfo, so dropping the entry also ends calls to
    // this manager.
    info->done = info->sender->ConnectDone([this](std::uint64_t id) { OnSenderDone(id); });
    // A reference of its own, because info is empty after the move and the sender is still needed
    // below.
    std::shared_ptr<SmsSender> sender = info->sender;
    senders_.push_back(std::move(info));
    sender->Start();
    // Connected after Start, so the callback gets only a result reported after this point.
    return sender->ConnectResult(std::move(callback));
}

// Called from the sender's own signal, inside its HTTP exchange's callback: the sender lives on
// until the loop's next turn.
void SmsManager::OnSenderDone(std::uint64_t id) {
    for (auto it = senders_.begin(); it != senders_.end(); ++it) {
        if ((*it)->sender->Id() == id) {
            // Moves just the pointer, so the sender and its connection stay alive while its signal
            // is still running.
            finished_.push_back(std::move(*it));
            senders_.erase(it);
            // If a second sender finishes before the loop turns, the new reaper replaces this one
            // and a single run clears both.
            reaper_ = std::make_unique<AsyncExec>([this] { finished_.clear(); }, 0, true);
            return;
        }
    }
}

void SmsManager::DoStart() {
    if (running_) {
        return;
    }
    // A missing address is no error: the service stays stopped until a later start finds one.
    if (SendSmsUrl().empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::info) << L"SmsManager::DoStart, no send-SMS address";
        return;
    }
    // Set before the signal, so a listener can already send from inside it.
    running_ = true;
    runningChanged_(true);
}

void SmsManager::DoStop() {
    // Drops unfinished senders too, along with their done connections.
    senders_.clear();
    finished_.clear();
    reaper_.reset();
    // A stop without a successful start raises no signal.
    if (running_) {
        running_ = false;
        runningChanged_(false);
    }
}

}  // namespace mdl
