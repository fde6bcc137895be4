#include "sip_manager/bodies/adhocconfevent.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/bodies/conferenceinfotokens.h"
#include "sip_manager/bodies/readxmlbody.h"
#include "sipstack/message/parsebuffer.h"
#include "xml/saxtokenhandler.h"

namespace mdl {
namespace {

orlisk::LogChannel g_adHocConfEventChannel(L"subscription");

}  // namespace

AdHocConfEvent::AdHocConfEvent() : ContentsBase(GetStaticType()) {}

AdHocConfEvent::AdHocConfEvent(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : ContentsBase(text, type) {}

AdHocConfEvent::AdHocConfEvent(const AdHocConfEvent& other)
    : ContentsBase(GetStaticType()), entity_(other.GetEntity()) {
    version_ = other.version_;
    maximumUserCount_ = other.maximumUserCount_;
    userCount_ = other.userCount_;
    users_ = other.users_;
    recordingState_ = other.recordingState_;
}

AdHocConfEvent::~AdHocConfEvent() = default;

const sip::Mime& AdHocConfEvent::GetStaticType() {
    static const sip::Mime type("application", "conference-info+xml");
    return type;
}

bool AdHocConfEvent::Init() { return Register(GetStaticType()); }

sip::Uri AdHocConfEvent::GetEntity() const {
    checkParsed();
    return entity_;
}

int AdHocConfEvent::GetVersion() const {
    checkParsed();
    return version_;
}

int AdHocConfEvent::GetUserCount() const {
    checkParsed();
    return userCount_;
}

int AdHocConfEvent::GetMaximumUserCount() const {
    checkParsed();
    return maximumUserCount_;
}

const std::wstring& AdHocConfEvent::GetRecordingState() const {
    checkParsed();
    return recordingState_;
}

const AdHocConfEvent::Users& AdHocConfEvent::GetUsers() const {
    checkParsed();
    return users_;
}

void AdHocConfEvent::parse(sip::ParseBuffer& pb) {
    const std::string_view text = BodyText(pb.rest());
    ORLISK_LOG(g_adHocConfEventChannel, orlisk::sev::trace)
        << L"AdHocConfEvent::parse, Parsing " << std::string(text);
    SaxTokenHandler handler;
    handler.Push(std::make_shared<xml::conferenceinfo::XmlDocumentToken>(*this));
    if (const auto error = ReadXmlBody(L"AdHocConfEvent::parse", text, handler)) throw *error;
}

}  // namespace mdl
