#include "sip_manager/bodies/queuecontentshandler.h"

#include <boost/lexical_cast.hpp>

#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/bodytext.h"
#include "sip_manager/bodies/queuecontents.h"

namespace mdl {
namespace {

// A whole-text decimal integer; boost::bad_lexical_cast otherwise.
std::int32_t Count(const SaxAttributes& attributes, std::wstring_view qualifiedName) {
    return boost::lexical_cast<std::int32_t>(
        orlisk::ToNarrowString(attributes.GetValueOrEmpty(qualifiedName)));
}

}  // namespace

using Token = QueueContentsHandler::Token;

std::unique_ptr<Token> Token::StartElement(const SaxName&, const SaxAttributes&) {
    return std::make_unique<Token>();
}

void Token::Characters(const std::wstring&) {}

class QueueContentsHandler::QueueDescriptionToken : public Token {
public:
    explicit QueueDescriptionToken(QueueInfo& queue) : queue_(queue) {}
    void Characters(const std::wstring& text) override { queue_.description += text; }

private:
    QueueInfo& queue_;
};

// A second statistics element overwrites what the first one set.
class QueueContentsHandler::QueueStatisticsToken : public Token {
public:
    QueueStatisticsToken(const SaxAttributes& attributes, QueueInfo& queue) {
        queue.length = Count(attributes, L"length");
        queue.next = attributes.GetValueOrEmpty(L"next");
        queue.last = attributes.GetValueOrEmpty(L"last");
        try {
            queue.agents = Count(attributes, L"agents");
            queue.freeAgents = Count(attributes, L"free-agents");
        } catch (const boost::bad_lexical_cast&) {
            // The agent figures are optional.
        }
    }
};

class QueueContentsHandler::QueueToken : public Token {
public:
    QueueToken(const SaxAttributes& attributes, QueueContents& document) : document_(document) {
        queue_.id = attributes.GetValueOrEmpty(L"id");
        queue_.domain = attributes.GetValueOrEmpty(L"domain");
        queue_.active = attributes.GetValueOrEmpty(L"active") != L"false";
        queue_.nightmode = attributes.GetValueOrEmpty(L"nightmode") == L"true";
        queue_.queueType = attributes.GetValueOrEmpty(L"queue-type");
        queue_.reason = attributes.GetValueOrEmpty(L"reason");
        queue_.role = attributes.GetValueOrEmpty(L"role");
    }
    std::unique_ptr<Token> StartElement(const SaxName& name,
                                        const SaxAttributes& attributes) override {
        if (name.qualifiedName == L"description")
            return std::make_unique<QueueDescriptionToken>(queue_);
        if (name.qualifiedName == L"statistics")
            return std::make_unique<QueueStatisticsToken>(attributes, queue_);
        return Token::StartElement(name, attributes);
    }
    void End() override { document_.AddQueue(queue_); }

private:
    QueueContents& document_;
    QueueInfo queue_;
};

class QueueContentsHandler::QueuesToken : public Token {
public:
    explicit QueuesToken(QueueContents& document) : document_(document) {}
    std::unique_ptr<Token> StartElement(const SaxName& name,
                                        const SaxAttributes& attributes) override {
        if (name.qualifiedName == L"queue")
            return std::make_unique<QueueToken>(attributes, document_);
        return Token::StartElement(name, attributes);
    }

private:
    QueueContents& document_;
};

// The document level: only a "queues" root is read.
class QueueContentsHandler::Xml : public Token {
public:
    explicit Xml(QueueContents& document) : document_(document) {}
    std::unique_ptr<Token> StartElement(const SaxName& name,
                                        const SaxAttributes& attributes) override {
        if (name.qualifiedName != L"queues") return Token::StartElement(name, attributes);
        document_.SetTimestamp(attributes.GetValueOrEmpty(L"timestamp"));
        return std::make_unique<QueuesToken>(document_);
    }

private:
    QueueContents& document_;
};

QueueContentsHandler::QueueContentsHandler(QueueContents& document) {
    tokens_.push_back(std::make_unique<Xml>(document));
}

// Elements left open by a read that stopped still deliver what they hold.
QueueContentsHandler::~QueueContentsHandler() {
    while (tokens_.size() > 1) {
        tokens_.back()->End();
        tokens_.pop_back();
    }
}

void QueueContentsHandler::StartElement(const SaxName& name, const SaxAttributes& attributes) {
    tokens_.push_back(tokens_.back()->StartElement(name, attributes));
}

void QueueContentsHandler::EndElement(const SaxName&) {
    if (tokens_.size() < 2) return;
    tokens_.back()->End();
    tokens_.pop_back();
}

void QueueContentsHandler::Characters(std::wstring_view text) {
    tokens_.back()->Characters(bodytext::Trim(text));
}

}  // namespace mdl
