#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sipstack/message/contents.h"

// The instant-message disposition notification "message/imdn+xml" (RFC 5438): which message it
// is about and its delivery, processing or display status. The program sends delivery
// notifications and reads the ones peers send. A value type owned by its SIP message; read and
// built on the thread that runs the dialogs.
class DispositionNotificationContents : public sip::Contents {
public:
    // The status values, in the order of RFC 5438 section 7.2.1's elements.
    enum Status {
        delivered = 0,
        displayed = 1,
        failed = 2,
        processed = 3,
        stored = 4,
        forbidden = 5,
        error = 6
    };

    DispositionNotificationContents();
    DispositionNotificationContents(const sip::HeaderFieldValue& text, const sip::Mime& type);
    // Reads `other` first; the copy keeps only its first notification (delivery, display,
    // processing), as a writer would send it.
    DispositionNotificationContents(const DispositionNotificationContents& other);
    DispositionNotificationContents& operator=(const DispositionNotificationContents&) = delete;
    ~DispositionNotificationContents() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    std::unique_ptr<sip::Contents> clone() const override;

    // Setters do not read the body.
    void SetMessageId(const std::wstring& messageId) { messageId_ = messageId; }
    void SetSubject(const std::wstring& subject) { subject_ = subject; }
    void SetDeliveryStatus(Status status) { deliveryStatus_ = status; }
    // Read the body first when needed; a document that cannot be read keeps what was read.
    std::wstring GetMessageId() const;
    std::wstring GetSubject() const;
    // Does not read the body: read the message id first.
    bool GetDeliveryStatus(Status& status) const;
    bool GetDisplayStatus(Status& status) const;
    bool GetProcessingStatus(Status& status) const;

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(sip::ParseBuffer& pb) override;
    const char* errorContext() const override { return "DispositionNotificationContents"; }

private:
    friend class DispositionNotificationContentsHandler;

    std::wstring messageId_;
    std::wstring dateTime_;
    std::wstring recipientUri_;
    std::wstring originalRecipientUri_;
    std::wstring subject_;
    std::optional<Status> deliveryStatus_;
    std::optional<Status> processingStatus_;
    std::optional<Status> displayStatus_;
};

static const bool invokeDispositionNotificationContentsInit =
    DispositionNotificationContents::Init();
