#include "sip_manager/bodies/dispositionnotificationcontentshandler.h"

#include <initializer_list>
#include <optional>
#include <vector>

#include "sip_manager/bodies/dispositionnotificationcontents.h"
#include "sip_manager/bodies/dispositionnotificationstatushandler.h"
#include "xml/xmltoken.h"

using Status = DispositionNotificationContents::Status;

namespace {

constexpr std::wstring_view kStatusNames[] = {L"delivered", L"displayed", L"failed", L"processed",
                                              L"stored",    L"forbidden", L"error"};

}  // namespace

// The "status" element: the name of its child element is the status.
class DispositionNotificationContentsHandler::StatusToken : public SaxToken {
public:
    explicit StatusToken(DispositionNotificationStatusHandler& handler) : handler_(handler) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        for (int status = 0; status < static_cast<int>(std::size(kStatusNames)); ++status) {
            if (name.qualifiedName == kStatusNames[status]) handler_.SetStatus(status);
        }
        return nullptr;
    }

private:
    DispositionNotificationStatusHandler& handler_;
};

// One of the three notifications; it keeps the values RFC 5438 section 7.2.1 allows it, the
// last one read.
class DispositionNotificationContentsHandler::NotificationToken
    : public SaxToken,
      public DispositionNotificationStatusHandler {
public:
    NotificationToken(std::optional<Status>& target, std::initializer_list<Status> accepted)
        : target_(target), accepted_(accepted) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.qualifiedName != L"status") return nullptr;
        return std::make_shared<StatusToken>(*this);
    }
    void SetStatus(int status) override {
        for (const Status allowed : accepted_) {
            if (allowed == status) target_ = allowed;
        }
    }

private:
    std::optional<Status>& target_;
    std::vector<Status> accepted_;
};

class DispositionNotificationContentsHandler::ImdnToken : public SaxToken {
public:
    explicit ImdnToken(DispositionNotificationContents& document) : d_(document) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        const std::wstring& n = name.qualifiedName;
        if (n == L"message-id") return Text(d_.messageId_);
        if (n == L"datetime") return Text(d_.dateTime_);
        if (n == L"recipient-uri") return Text(d_.recipientUri_);
        if (n == L"original-recipient-uri") return Text(d_.originalRecipientUri_);
        if (n == L"subject") return Text(d_.subject_);
        if (n == L"delivery-notification") {
            return std::make_shared<NotificationToken>(
                d_.deliveryStatus_,
                std::initializer_list<Status>{Status::delivered, Status::failed, Status::forbidden,
                                              Status::error});
        }
        if (n == L"display-notification") {
            return std::make_shared<NotificationToken>(
                d_.displayStatus_,
                std::initializer_list<Status>{Status::displayed, Status::forbidden, Status::error});
        }
        if (n == L"processing-notification") {
            return std::make_shared<NotificationToken>(
                d_.processingStatus_,
                std::initializer_list<Status>{Status::processed, Status::stored, Status::forbidden,
                                              Status::error});
        }
        return nullptr;
    }

private:
    static std::shared_ptr<SaxToken> Text(std::wstring& field) {
        return std::make_shared<XmlToken<std::wstring&>>(field);
    }

    DispositionNotificationContents& d_;
};

// The document level: any root but "imdn" is ignored.
class DispositionNotificationContentsHandler::Xml : public SaxToken {
public:
    explicit Xml(DispositionNotificationContents& document) : document_(document) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.qualifiedName != L"imdn") return nullptr;
        return std::make_shared<ImdnToken>(document_);
    }

private:
    DispositionNotificationContents& document_;
};

DispositionNotificationContentsHandler::DispositionNotificationContentsHandler(
    DispositionNotificationContents& document) {
    Push(std::make_shared<Xml>(document));
}
