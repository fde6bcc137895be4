#include "sip_manager/bodies/dialoginfocontents.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/bodies/dialoginfocontentshandler.h"
#include "sip_manager/bodies/readxmlbody.h"
#include "sipstack/message/parsebuffer.h"

namespace mdl {
namespace {

orlisk::LogChannel g_dialogInfoContentsChannel(L"sipmanager");

}  // namespace

DialogInfoContents::DialogInfoContents() : ContentsBase(GetStaticType()) {}

DialogInfoContents::DialogInfoContents(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : ContentsBase(text, type) {}

DialogInfoContents::~DialogInfoContents() = default;

const sip::Mime& DialogInfoContents::GetStaticType() {
    static const sip::Mime type("application", "dialog-info+xml");
    return type;
}

bool DialogInfoContents::Init() { return Register(GetStaticType()); }

std::int32_t DialogInfoContents::GetVersion() const {
    checkParsed();
    return version_.value_or(0);
}

DialogInfoContents::NotifyState DialogInfoContents::GetState() const {
    checkParsed();
    return state_.value_or(full);
}

void DialogInfoContents::AddDialog(const DialogInfo& dialog) {
    dialogs_.emplace(dialog.GetId(), dialog);
}

DialogInfo* DialogInfoContents::FindDialog(const std::wstring& id) {
    const auto found = dialogs_.find(id);
    return found == dialogs_.end() ? nullptr : &found->second;
}

void DialogInfoContents::parse(sip::ParseBuffer& pb) {
    const std::string_view text = BodyText(pb.rest());
    ORLISK_LOG(g_dialogInfoContentsChannel, orlisk::sev::trace)
        << L"DialogInfoContents::parse, Parsing " << std::string(text);
    DialogInfoContentsHandler handler(*this);
    if (const auto error = ReadXmlBody(L"DialogInfoContents::parse", text, handler)) throw *error;
    if (!entity_ || !state_ || !version_)
        throw XMLSAX::ParseException("DialogInfoContents::parse, invalid dialog-info document!");
}

}  // namespace mdl
