#include "sip_manager/bodies/iscomposingcontents.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/bodies/bodynamespaces.h"
#include "sip_manager/bodies/bodytext.h"
#include "sip_manager/bodies/iscomposingcontentshandler.h"
#include "sip_manager/bodies/readxmlbody.h"
#include "sipstack/message/parsebuffer.h"
#include "xml/internalexception.h"
#include "xml/writexml.h"
#include "xml/xmlelement.h"

namespace {

orlisk::LogChannel g_isComposingContentsChannel(L"sipmanager");

constexpr int kDefaultRefresh = 120;
constexpr int kMinimumRefresh = 60;

void AppendIfSet(mdl::XmlElement& root, const wchar_t* name, const std::wstring& text) {
    if (text.empty()) return;
    root.AppendElement(std::wstring(mdl::bodyns::kIsComposing), name).AppendText(text);
}

}  // namespace

IsComposingContents::IsComposingContents() : ContentsBase(GetStaticType()) {}

IsComposingContents::IsComposingContents(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : ContentsBase(text, type) {}

IsComposingContents::~IsComposingContents() = default;

const sip::Mime& IsComposingContents::GetStaticType() {
    static const sip::Mime type("application", "im-iscomposing+xml");
    return type;
}

bool IsComposingContents::Init() { return Register(GetStaticType()); }

void IsComposingContents::SetState(const int& state) { state_ = state == 1 ? L"active" : L"idle"; }

void IsComposingContents::SetRefresh(int seconds) { refresh_ = std::to_wstring(seconds); }

bool IsComposingContents::IsActive() const {
    checkParsed();
    return state_ == L"active";
}

int IsComposingContents::GetRefresh() const {
    checkParsed();
    const auto refresh = mdl::bodytext::ToInt32(refresh_);
    return refresh && *refresh >= kMinimumRefresh ? *refresh : kDefaultRefresh;
}

std::ostream& IsComposingContents::encodeParsed(std::ostream& out) const {
    mdl::XmlElement root(std::wstring(mdl::bodyns::kIsComposing), L"isComposing");
    root.SetAttribute(std::wstring(mdl::bodyns::kXmlns), L"xmlns",
                      std::wstring(mdl::bodyns::kIsComposing));
    AppendIfSet(root, L"state", state_);
    AppendIfSet(root, L"lastactive", lastActive_);
    AppendIfSet(root, L"contenttype", contentType_);
    AppendIfSet(root, L"refresh", refresh_);
    return mdl::WriteXml(out, root);
}

// A typing indication is advisory: a document that cannot be read leaves what was read and
// is not reported to the peer.
void IsComposingContents::parse(sip::ParseBuffer& pb) {
    const std::string_view text = mdl::BodyText(pb.rest());
    ORLISK_LOG(g_isComposingContentsChannel, orlisk::sev::trace)
        << L"IsComposingContents::parse, " << std::string(text);
    IsComposingContentsHandler handler(*this);
    try {
        mdl::ReadXmlBody(L"IsComposingContents::SetConfiguration", text, handler,
                         mdl::XmlBodyFailure::Silent);
    } catch (const XMLSAX::InternalException&) {
        // Logged where the parser was refused.
    }
}
