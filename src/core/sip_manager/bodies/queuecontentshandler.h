#pragma once

#include <memory>
#include <vector>

#include "sip_manager/bodies/queueinfo.h"
#include "sip_manager/bodies/xmlbodyhandler.h"

namespace mdl {

class QueueContents;

// Reads a queue-statistics document into a QueueContents with a stack of element tokens, one
// per open element: "queues" holds "queue" elements, each with an optional "description" and
// "statistics". Elements are matched by qualified name; others are skipped with their subtree.
// A queue reaches the body when its token closes, also when the read stops early. Created for
// one read of one body, on the reading thread.
class QueueContentsHandler : public XmlBodyHandler {
public:
    // One open element: makes its children's tokens and takes its own text.
    class Token {
    public:
        virtual ~Token() = default;
        // The token of a child element; a plain Token skips the child's subtree.
        virtual std::unique_ptr<Token> StartElement(const SaxName& name,
                                                    const SaxAttributes& attributes);
        // A trimmed piece of the element's own text, also an empty one.
        virtual void Characters(const std::wstring& text);
        // The element has ended, or the read stopped inside it.
        virtual void End() {}
    };
    class Xml;
    class QueuesToken;
    class QueueToken;
    class QueueDescriptionToken;
    class QueueStatisticsToken;

    explicit QueueContentsHandler(QueueContents& document);
    ~QueueContentsHandler() override;

    void StartElement(const SaxName& name, const SaxAttributes& attributes) override;
    void EndElement(const SaxName& name) override;
    void Characters(std::wstring_view text) override;

private:
    std::vector<std::unique_ptr<Token>> tokens_;
};

}  // namespace mdl
