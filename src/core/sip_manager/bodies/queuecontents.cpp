#include "sip_manager/bodies/queuecontents.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/bodies/queuecontentshandler.h"
#include "sip_manager/bodies/readxmlbody.h"
#include "sipstack/message/parsebuffer.h"
#include "xml/internalexception.h"

namespace mdl {
namespace {

orlisk::LogChannel g_queueContentsChannel(L"sipmanager");

}  // namespace

QueueContents::QueueContents(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : ContentsBase(text, type) {}

QueueContents::~QueueContents() = default;

const sip::Mime& QueueContents::GetStaticType() {
    static const sip::Mime type("application", "orlisk-queue-statistics+xml");
    return type;
}

bool QueueContents::Init() { return Register(GetStaticType()); }

std::vector<QueueInfo> QueueContents::GetQueues() const {
    checkParsed();
    return queues_;
}

std::wstring QueueContents::GetTimestamp() const {
    checkParsed();
    return timestamp_;
}

void QueueContents::parse(sip::ParseBuffer& pb) {
    const std::string_view text = BodyText(pb.rest());
    ORLISK_LOG(g_queueContentsChannel, orlisk::sev::trace)
        << L"QueueContents::parse, " << std::string(text);
    std::optional<XMLSAX::ParseException> error;
    try {
        QueueContentsHandler handler(*this);
        error = ReadXmlBody(L"QueueContents::SetConfiguration", text, handler);
    } catch (const XMLSAX::InternalException& e) {
        throw Exception(e.what());
    }
    if (error) throw Exception(error->what());
}

}  // namespace mdl
