#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "xml/saxattributes.h"
#include "xml/saxname.h"

// One open element while a document is read with SaxTokenHandler. A document reader writes a
// token class per element it understands: the token decides which token handles each child
// element and receives its own element's text when the element ends. A plain SaxToken is the
// token for any element nobody claims: it answers no child, so the element's whole subtree is
// skipped. Tokens are owned by the handler's stack (and by a parent that keeps a reference) and
// live on the thread that parses. A parent may hand out one child token it owns for each element
// of a kind in turn (see InOpenElement): its text is emptied at every end tag.
class SaxToken {
public:
    SaxToken() = default;
    SaxToken(const SaxToken&) = delete;
    SaxToken& operator=(const SaxToken&) = delete;
    virtual ~SaxToken() = default;

    // The token for a child element, or null to skip the child and everything inside it. Match
    // on the namespace URI and the local name; the qualified name is there for the few documents
    // that are matched as written.
    virtual std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                                  const SaxAttributes& attributes);
    // The element's own text (not its children's), trimmed of white space at both ends; called
    // once at the end tag, also when the text is empty.
    virtual void SetValue(const std::wstring& value);
    // Called right after SetValue.
    virtual void End();

    void AppendText(std::wstring_view text) { text_.append(text); }
    // Empties the text and keeps its storage, as an element starts and once it has ended: a
    // reader may serve element after element with one token.
    void ClearText() { text_.clear(); }
    const std::wstring& Text() const { return text_; }
    // Hands the untrimmed text over, leaving the token's empty: for a token that keeps it, once
    // SetValue has run.
    std::wstring TakeText() { return std::exchange(text_, std::wstring()); }

    // The token for a child element when it lives in a token of an element that is still open
    // (a member of this token or of an ancestor's): that element outlives the child's, so the
    // pointer shares no ownership and takes no reference count.
    static std::shared_ptr<SaxToken> InOpenElement(SaxToken& token) {
        return std::shared_ptr<SaxToken>(std::shared_ptr<SaxToken>(), &token);
    }

private:
    std::wstring text_;
};
