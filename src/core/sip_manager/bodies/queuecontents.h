#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sip_manager/bodies/queueinfo.h"
#include "sipstack/message/contentsbase.h"

namespace mdl {

// The server's queue-statistics body "application/orlisk-queue-statistics+xml" of the
// "orlisk-queue-statistics" event package: ACD queues with their state and live figures. Only
// received: made by the contents factory and read on first access. A value type owned by its
// SIP message; read on the thread that runs the dialogs.
class QueueContents : public sip::ContentsBase<QueueContents> {
public:
    // The document is not well-formed XML, or no XML reader could be set up.
    class Exception : public std::exception {
    public:
        explicit Exception(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    QueueContents(const sip::HeaderFieldValue& text, const sip::Mime& type);
    QueueContents(const QueueContents& other) = default;
    QueueContents& operator=(const QueueContents&) = delete;
    ~QueueContents() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    // Read the body first when needed: a failed read raises QueueContents::Exception or
    // boost::bad_lexical_cast once, and afterwards what was read is answered.
    std::vector<QueueInfo> GetQueues() const;
    std::wstring GetTimestamp() const;

    // Writes nothing: the program never sends this body.
    std::ostream& encodeParsed(std::ostream& out) const override { return out; }
    void parse(sip::ParseBuffer& pb) override;
    const char* errorContext() const override { return "QueueContents"; }

    // For the reader.
    void AddQueue(const QueueInfo& queue) { queues_.push_back(queue); }
    void SetTimestamp(const std::wstring& timestamp) { timestamp_ = timestamp; }

private:
    std::vector<QueueInfo> queues_;
    std::wstring timestamp_;
};

static const bool invokeQueueContentsInit = QueueContents::Init();

}  // namespace mdl
