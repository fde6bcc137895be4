#pragma once

#include <memory>
#include <string>

#include "sip_manager/bodies/pidfdevice.h"
#include "sip_manager/bodies/pidffield.h"
#include "sip_manager/bodies/pidftuple.h"
#include "sip_manager/bodies/xmlbodyhandler.h"

namespace mdl {

class PidfContents;
class PidfData;

// Reads a presence document into a PidfContents as its tags arrive: a flag per element it is
// inside and one slot each for the tuple, device and field being read, which reach the document
// at their end tags. Elements it does not know are ignored. Created for one read of one body,
// on the reading thread.
class PidfContentHandler : public XmlBodyHandler {
public:
    explicit PidfContentHandler(PidfContents& document) : document_(document) {}

    void StartElement(const SaxName& name, const SaxAttributes& attributes) override;
    void EndElement(const SaxName& name) override;
    void Characters(std::wstring_view text) override { text_.append(text); }

private:
    void StartPerson(const SaxName& name, const SaxAttributes& attributes);
    void StartTuplePart(const SaxName& name);
    void StartOther(const SaxName& name, const SaxAttributes& attributes);
    bool EndPerson(const SaxName& name, PidfData& data, const std::wstring& text);
    bool EndVendorList(const SaxName& name, PidfData& data, const std::wstring& text);
    void EndType(PidfData& data, const std::wstring& text);
    void EndTuplePart(const SaxName& name, const std::wstring& text);
    void StartField(const SaxAttributes& attributes);

    PidfContents& document_;
    std::wstring text_;
    std::unique_ptr<PidfTuple> tuple_;
    std::unique_ptr<PidfDevice> device_;
    std::unique_ptr<PidfField> field_;
    bool inPerson_ = false;
    bool inSupported_ = false;
    bool inServcaps_ = false;
    bool inExtensions_ = false;
    bool inDuplex_ = false;
    bool inField_ = false;
    bool inFuturePresenceAccess_ = false;
    bool inContactStatus_ = false;
    bool inType_ = false;
    bool typeSeen_ = false;
};

}  // namespace mdl
