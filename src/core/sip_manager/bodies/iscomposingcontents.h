#pragma once

#include <memory>
#include <string>

#include "sipstack/message/contentsbase.h"

// The is-composing indication "application/im-iscomposing+xml" (RFC 3994) carried in MESSAGE
// requests: whether the user is typing, and how long the indication holds. The program sends
// it when its user starts or stops typing and reads the peer's. A value type owned by its SIP
// message; read and built on the thread that runs the dialogs.
class IsComposingContents : public sip::ContentsBase<IsComposingContents> {
public:
    IsComposingContents();
    IsComposingContents(const sip::HeaderFieldValue& text, const sip::Mime& type);
    IsComposingContents(const IsComposingContents& other) = default;
    IsComposingContents& operator=(const IsComposingContents&) = delete;
    ~IsComposingContents() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    // 1 is active; anything else is idle. Does not read the body.
    void SetState(const int& state);
    // Seconds. Does not read the body.
    void SetRefresh(int seconds);
    // Read the body first when needed (a document that is not well-formed keeps what was read
    // before the fault, and raises nothing).
    bool IsActive() const;
    // The refresh interval in seconds: 120 when absent, not a number or below 60 (RFC 3994
    // section 3 defaults the active state's refresh to 120 s and bounds it at 60 s).
    int GetRefresh() const;

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(sip::ParseBuffer& pb) override;
    const char* errorContext() const override { return "IsComposingContents"; }

private:
    friend class IsComposingContentsHandler;

    std::wstring state_;
    std::wstring lastActive_;
    std::wstring contentType_;
    std::wstring refresh_;
};

static const bool invokeIsComposingContentsInit = IsComposingContents::Init();
