#include "sip_manager/bodies/dispositionnotificationcontents.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/bodies/bodynamespaces.h"
#include "sip_manager/bodies/dispositionnotificationcontentshandler.h"
#include "sip_manager/bodies/getoptional.h"
#include "sip_manager/bodies/readxmlbody.h"
#include "sipstack/message/contentsfactory.h"
#include "sipstack/message/parsebuffer.h"
#include "xml/internalexception.h"
#include "xml/writexml.h"
#include "xml/xmlelement.h"

namespace {

orlisk::LogChannel g_dispositionNotificationContentsChannel(L"sipmanager");

using Status = DispositionNotificationContents::Status;

constexpr const wchar_t* kStatusNames[] = {L"delivered", L"displayed", L"failed", L"processed",
                                           L"stored",    L"forbidden", L"error"};

const DispositionNotificationContents& ReadFirst(const DispositionNotificationContents& body) {
    body.checkParsed();
    return body;
}

mdl::XmlElement& Append(mdl::XmlElement& parent, const wchar_t* name) {
    return parent.AppendElement(std::wstring(mdl::bodyns::kImdn), name);
}

void AppendIfSet(mdl::XmlElement& root, const wchar_t* name, const std::wstring& text) {
    if (!text.empty()) Append(root, name).AppendText(text);
}

void AppendNotification(mdl::XmlElement& root, const wchar_t* name, Status status) {
    Append(Append(Append(root, name), L"status"), kStatusNames[status]);
}

}  // namespace

DispositionNotificationContents::DispositionNotificationContents() : Contents(GetStaticType()) {}

DispositionNotificationContents::DispositionNotificationContents(const sip::HeaderFieldValue& text,
                                                                 const sip::Mime& type)
    : Contents(text, type) {}

DispositionNotificationContents::DispositionNotificationContents(
    const DispositionNotificationContents& other)
    : Contents(ReadFirst(other)),
      messageId_(other.messageId_),
      dateTime_(other.dateTime_),
      recipientUri_(other.recipientUri_),
      originalRecipientUri_(other.originalRecipientUri_),
      subject_(other.GetSubject()) {
    if (other.deliveryStatus_) {
        deliveryStatus_ = other.deliveryStatus_;
    } else if (other.displayStatus_) {
        displayStatus_ = other.displayStatus_;
    } else {
        processingStatus_ = other.processingStatus_;
    }
    // What the copy holds differs from the received text: it is written from its members.
    markChanged();
}

DispositionNotificationContents::~DispositionNotificationContents() = default;

const sip::Mime& DispositionNotificationContents::GetStaticType() {
    static const sip::Mime type("message", "imdn+xml");
    return type;
}

bool DispositionNotificationContents::Init() {
    static const sip::ContentsFactory<DispositionNotificationContents> factory(GetStaticType());
    return true;
}

std::unique_ptr<sip::Contents> DispositionNotificationContents::clone() const {
    return std::make_unique<DispositionNotificationContents>(*this);
}

std::wstring DispositionNotificationContents::GetMessageId() const {
    checkParsed();
    return messageId_;
}

std::wstring DispositionNotificationContents::GetSubject() const {
    checkParsed();
    return subject_;
}

bool DispositionNotificationContents::GetDeliveryStatus(Status& status) const {
    return mdl::GetOptional(deliveryStatus_, status);
}

bool DispositionNotificationContents::GetDisplayStatus(Status& status) const {
    return mdl::GetOptional(displayStatus_, status);
}

bool DispositionNotificationContents::GetProcessingStatus(Status& status) const {
    return mdl::GetOptional(processingStatus_, status);
}

// RFC 5438 section 7: the identity texts, then one notification.
std::ostream& DispositionNotificationContents::encodeParsed(std::ostream& out) const {
    mdl::XmlElement root(std::wstring(mdl::bodyns::kImdn), L"imdn");
    root.SetAttribute(std::wstring(mdl::bodyns::kXmlns), L"xmlns",
                      std::wstring(mdl::bodyns::kImdn));
    AppendIfSet(root, L"message-id", messageId_);
    AppendIfSet(root, L"datetime", dateTime_);
    AppendIfSet(root, L"recipient-uri", recipientUri_);
    AppendIfSet(root, L"original-recipient-uri", originalRecipientUri_);
    AppendIfSet(root, L"subject", subject_);
    if (deliveryStatus_) {
        AppendNotification(root, L"delivery-notification", *deliveryStatus_);
    } else if (displayStatus_) {
        AppendNotification(root, L"display-notification", *displayStatus_);
    } else if (processingStatus_) {
        AppendNotification(root, L"processing-notification", *processingStatus_);
    }
    return mdl::WriteXml(out, root);
}

// A notification that cannot be read leaves what was read and is not reported to the peer.
void DispositionNotificationContents::parse(sip::ParseBuffer& pb) {
    const std::string_view text = mdl::BodyText(pb.rest());
    ORLISK_LOG(g_dispositionNotificationContentsChannel, orlisk::sev::trace)
        << L"DispositionNotificationContents::parse, " << std::string(text);
    DispositionNotificationContentsHandler handler(*this);
    try {
        mdl::ReadXmlBody(L"DispositionNotificationContents::SetConfiguration", text, handler,
                         mdl::XmlBodyFailure::Silent);
    } catch (const XMLSAX::InternalException&) {
        // Logged where the parser was refused.
    }
}
