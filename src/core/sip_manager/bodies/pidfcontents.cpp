#include "sip_manager/bodies/pidfcontents.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/bodies/pidfcontenthandler.h"
#include "sip_manager/bodies/pidfwriter.h"
#include "sip_manager/bodies/readxmlbody.h"
#include "sipstack/message/parsebuffer.h"
#include "xml/internalexception.h"

namespace mdl {
namespace {

orlisk::LogChannel g_pidfContentsChannel(L"sipmanager");

}  // namespace

PidfContents::PidfContents() : ContentsBase(GetStaticType()) {}

PidfContents::PidfContents(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : ContentsBase(text, type) {}

PidfContents::PidfContents(const PidfContents& other)
    : ContentsBase(other),
      entity_(other.entity_),
      data_(other.data_ ? std::make_unique<PidfData>(*other.data_) : nullptr),
      tuples_(other.tuples_),
      devices_(other.devices_),
      fields_(other.fields_) {}

PidfContents::~PidfContents() = default;

const sip::Mime& PidfContents::GetStaticType() {
    static const sip::Mime type("application", "pidf+xml");
    return type;
}

bool PidfContents::Init() { return Register(GetStaticType()); }

const sip::Uri& PidfContents::GetEntity() const {
    checkParsed();
    return entity_;
}

PidfData* PidfContents::GetData() {
    checkParsed();
    return data_.get();
}

const PidfData* PidfContents::GetData() const {
    checkParsed();
    return data_.get();
}

PidfData* PidfContents::NewData() {
    data_ = std::make_unique<PidfData>();
    return data_.get();
}

void PidfContents::AddTuple(const std::wstring& id, const PidfTuple& tuple) {
    tuples_.emplace(id, tuple);
}

void PidfContents::AddDevice(const std::wstring& id, const PidfDevice& device) {
    devices_.emplace(id, device);
}

void PidfContents::AddField(const std::wstring& id, const PidfField& field) {
    fields_.emplace(id, field);
}

std::map<std::wstring, PidfField>& PidfContents::GetFields() {
    markChanged();
    return fields_;
}

std::ostream& PidfContents::encodeParsed(std::ostream& out) const { return WritePidf(out, *this); }

void PidfContents::parse(sip::ParseBuffer& pb) {
    const std::string_view text = BodyText(pb.rest());
    ORLISK_LOG(g_pidfContentsChannel, orlisk::sev::trace)
        << L"PidfContents::parse, Parsing " << std::string(text);
    PidfContentHandler handler(*this);
    std::optional<XMLSAX::ParseException> error;
    try {
        error = ReadXmlBody(L"PidfContents::parse", text, handler);
    } catch (const XMLSAX::InternalException& e) {
        throw InternalException(e.what());
    }
    if (error) throw ParseException(error->what());
}

}  // namespace mdl
