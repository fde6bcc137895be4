#pragma once

#include <memory>

#include "xml/saxtokenhandler.h"

class IsComposingContents;

// Reads an is-composing document (RFC 3994 section 4) into an IsComposingContents with the
// token framework: "isComposing" and its "state", "lastactive", "contenttype" and "refresh"
// children, matched by qualified name as written. Created for one read of one body, on the
// reading thread.
class IsComposingContentsHandler : public SaxTokenHandler {
public:
    explicit IsComposingContentsHandler(IsComposingContents& document);

    class Xml;
    class IsComposingToken;
};
