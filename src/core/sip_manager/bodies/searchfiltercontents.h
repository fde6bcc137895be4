#pragma once

#include <memory>
#include <string>

#include "sipstack/message/contentsbase.h"

namespace mdl {

// The server's directory search filter "application/searchfilter+xml", sent in the SUBSCRIBE
// of a presence-list search: the query and whether matches are highlighted. Only written; a
// received one is never interpreted. A value type owned by its SIP message; built on the
// thread that runs the dialogs.
class SearchFilterContents : public sip::ContentsBase<SearchFilterContents> {
public:
    SearchFilterContents();
    SearchFilterContents(const sip::HeaderFieldValue& text, const sip::Mime& type);
    SearchFilterContents(const SearchFilterContents& other) = default;
    SearchFilterContents& operator=(const SearchFilterContents&) = delete;
    ~SearchFilterContents() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    void SetQuery(const std::wstring& query) { query_ = query; }
    void SetHighlight(bool highlight) { highlight_ = highlight ? L"true" : L"false"; }

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(sip::ParseBuffer&) override {}
    const char* errorContext() const override { return "SearchFilterContents"; }

private:
    std::wstring query_;
    std::wstring highlight_ = L"false";
};

static const bool invokeSearchFilterContentsInit = SearchFilterContents::Init();

}  // namespace mdl
