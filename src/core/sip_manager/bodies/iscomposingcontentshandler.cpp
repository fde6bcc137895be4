#include "sip_manager/bodies/iscomposingcontentshandler.h"

#include "sip_manager/bodies/iscomposingcontents.h"
#include "xml/xmltoken.h"

class IsComposingContentsHandler::IsComposingToken : public SaxToken {
public:
    explicit IsComposingToken(IsComposingContents& document) : document_(document) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        // A repeated element overwrites the earlier value.
        if (name.qualifiedName == L"state")
            return std::make_shared<XmlToken<std::wstring&>>(document_.state_);
        if (name.qualifiedName == L"lastactive")
            return std::make_shared<XmlToken<std::wstring&>>(document_.lastActive_);
        if (name.qualifiedName == L"contenttype")
            return std::make_shared<XmlToken<std::wstring&>>(document_.contentType_);
        if (name.qualifiedName == L"refresh")
            return std::make_shared<XmlToken<std::wstring&>>(document_.refresh_);
        return nullptr;
    }

private:
    IsComposingContents& document_;
};

// The document level: any root but "isComposing" is ignored.
class IsComposingContentsHandler::Xml : public SaxToken {
public:
    explicit Xml(IsComposingContents& document) : document_(document) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.qualifiedName != L"isComposing") return nullptr;
        return std::make_shared<IsComposingToken>(document_);
    }

private:
    IsComposingContents& document_;
};

IsComposingContentsHandler::IsComposingContentsHandler(IsComposingContents& document) {
    Push(std::make_shared<Xml>(document));
}
