#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>

#include "sip_manager/bodies/pidfdata.h"
#include "sip_manager/bodies/pidfdevice.h"
#include "sip_manager/bodies/pidffield.h"
#include "sip_manager/bodies/pidftuple.h"
#include "sipstack/message/contentsbase.h"
#include "sipstack/message/uri.h"

namespace mdl {

// The presence document body "application/pidf+xml" (RFC 3863 with the RFC 4479 data model,
// RPID RFC 4480, CIPID RFC 4482, capabilities RFC 5196 and the vendor's own elements). Received
// documents are read on first access; documents the program builds are written when sent. A
// value type owned by its SIP message; read and built on the thread that runs the dialogs.
class PidfContents : public sip::ContentsBase<PidfContents> {
public:
    // The document is not well-formed XML.
    class ParseException : public std::exception {
    public:
        explicit ParseException(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };
    // The XML reader could not be set up.
    class InternalException : public std::exception {
    public:
        explicit InternalException(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    PidfContents();
    PidfContents(const sip::HeaderFieldValue& text, const sip::Mime& type);
    PidfContents(const PidfContents& other);
    PidfContents& operator=(const PidfContents&) = delete;
    ~PidfContents() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    void SetEntity(const sip::Uri& entity) { entity_ = entity; }
    // Reads the body first when needed.
    const sip::Uri& GetEntity() const;
    // The person data, or null; reads the body first when needed.
    PidfData* GetData();
    const PidfData* GetData() const;
    // Replaces the person data with an empty one and returns it; does not read the body.
    PidfData* NewData();
    // Insert a copy under `id`; an id already present keeps its first entry.
    void AddTuple(const std::wstring& id, const PidfTuple& tuple);
    void AddDevice(const std::wstring& id, const PidfDevice& device);
    void AddField(const std::wstring& id, const PidfField& field);
    // As they are, without reading the body: call GetData first.
    const std::map<std::wstring, PidfTuple>& GetTuples() const { return tuples_; }
    const std::map<std::wstring, PidfDevice>& GetDevices() const { return devices_; }
    // Reads the body first when needed and marks it changed.
    std::map<std::wstring, PidfField>& GetFields();
    // As they are, without reading the body or marking it changed: call GetData first.
    const std::map<std::wstring, PidfField>& GetFields() const { return fields_; }

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(sip::ParseBuffer& pb) override;
    const char* errorContext() const override { return "PidfContents"; }

private:
    sip::Uri entity_;
    std::unique_ptr<PidfData> data_;
    std::map<std::wstring, PidfTuple> tuples_;
    std::map<std::wstring, PidfDevice> devices_;
    std::map<std::wstring, PidfField> fields_;
};

static const bool invokePidfContentsInit = PidfContents::Init();

}  // namespace mdl
