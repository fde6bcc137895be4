#pragma once

#include <memory>
#include <string>
#include <string_view>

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
    // once at the end tag, also when the text is empty. Never called on a token that reads its
    // text as UTF-8 (see TextForm).
    virtual void SetValue(const std::wstring& value);
    // Called right after SetValue, or alone at the end tag of a token that reads UTF-8.
    virtual void End();

    void AppendText(std::string_view utf8) { text_.append(utf8); }
    // Empties the text and keeps its storage, as an element starts and once it has ended: a
    // reader may serve element after element with one token.
    void ClearText() { text_.clear(); }
    // The element's own text so far, untrimmed, in the UTF-8 it was read in.
    const std::string& Utf8Text() const { return text_; }
    // Whether the handler converts the text for SetValue at the end tag.
    bool TakesValue() const { return form_ == TextForm::Wide; }

    // The token for a child element when it lives in a token of an element that is still open
    // (a member of this token or of an ancestor's): that element outlives the child's, so the
    // pointer shares no ownership and takes no reference count.
    static std::shared_ptr<SaxToken> InOpenElement(SaxToken& token) {
        return std::shared_ptr<SaxToken>(std::shared_ptr<SaxToken>(), &token);
    }

protected:
    // Wide: the text reaches SetValue converted and trimmed. Utf8: the token reads Utf8Text in
    // End and converts only what it keeps, which spares a conversion per element of a large
    // document.
    enum class TextForm { Wide, Utf8 };
    explicit SaxToken(TextForm form) : form_(form) {}
    // For a token that serves elements of both kinds in turn.
    void ReadTextAs(TextForm form) { form_ = form; }

private:
    std::string text_;
    TextForm form_ = TextForm::Wide;
};
