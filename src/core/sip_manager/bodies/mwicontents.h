#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sip_manager/bodies/mwicounts.h"
#include "sipstack/message/contentsbase.h"

namespace mdl {

// The message-summary body "application/simple-message-summary" (RFC 3842) of the
// "message-summary" event package: whether messages wait and the counts per message class,
// with look-ups for the voice and fax classes and the server's missed-call and call-recording
// classes. Only received: made by the contents factory and read on first access. A value type
// owned by its SIP message; read on the thread that runs the dialogs.
class MwiContents : public sip::ContentsBase<MwiContents> {
public:
    struct SummaryLine {
        std::string className;
        MwiCounts counts;
    };

    MwiContents(const sip::HeaderFieldValue& text, const sip::Mime& type);
    MwiContents(const MwiContents& other) = default;
    MwiContents& operator=(const MwiContents&) = delete;
    ~MwiContents() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    // Each look-up reads the body first when needed (a failed read raises MwiParseException or
    // boost::bad_lexical_cast once) and marks it changed.
    bool MessagesWaiting();
    // The counts of the first line of that class; false, leaving `counts` alone, when none.
    bool GetVoiceMessage(MwiCounts& counts);
    bool GetFaxMessage(MwiCounts& counts);
    bool GetMissedCallsMessage(MwiCounts& counts);
    bool GetCallRecordingMessage(MwiCounts& counts);

    // Writes nothing: the program never sends this body.
    std::ostream& encodeParsed(std::ostream& out) const override { return out; }
    void parse(sip::ParseBuffer& pb) override;
    const char* errorContext() const override { return "MwiContents"; }

private:
    bool GetClass(const std::string& className, MwiCounts& counts);
    void ReadStatusLine(const std::string& line);
    void ReadSummaryLine(const std::string& line);

    bool messagesWaiting_ = false;
    std::vector<SummaryLine> summaryLines_;
    // The lines of the optional message-header part (RFC 3842 section 5.2), kept as received.
    std::vector<std::vector<std::string>> headerBlocks_;
};

static const bool invokeMwiContentsInit = MwiContents::Init();

}  // namespace mdl
