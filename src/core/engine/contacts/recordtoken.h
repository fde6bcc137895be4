#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/saxtoken.h"
#include "xml/xmltoken.h"

namespace mdl::contact {

// How a document reader fills one record: which child elements are text fields, which are
// flags (and what text counts as true), and which open records or lists of their own. Elements
// are matched by local name alone; anything not listed is skipped with its subtree.
template <typename Record>
struct RecordFields {
    using ChildMaker = std::function<std::shared_ptr<SaxToken>(const std::shared_ptr<Record>&,
                                                               const SaxAttributes&)>;

    std::vector<std::pair<std::wstring_view, std::wstring Record::*>> texts{};
    std::vector<std::pair<std::wstring_view, bool Record::*>> flags{};
    bool (*isTrue)(const std::wstring& text) = nullptr;
    std::vector<std::pair<std::wstring_view, ChildMaker>> children{};
};

// The token of an element that fills a record by its RecordFields. It shares the record, so a
// document outlives the request that parsed it; a nested record is handed to `onEnd` only at
// its end tag, so an element cut off by a parse error never reaches its parent.
template <typename Record>
class RecordToken final : public SaxToken {
public:
    RecordToken(std::shared_ptr<Record> record, const RecordFields<Record>& fields,
                std::function<void(const Record&)> onEnd = {})
        : record_(std::move(record)), fields_(fields), onEnd_(std::move(onEnd)) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        Record& record = *record_;
        for (const auto& [element, field] : fields_.texts) {
            if (name.localName == element) {
                return std::make_shared<XmlToken<std::wstring&>>(record.*field);
            }
        }
        for (const auto& [element, field] : fields_.flags) {
            if (name.localName == element) {
                bool* target = &(record.*field);
                auto isTrue = fields_.isTrue;
                return std::make_shared<XmlToken<std::wstring>>(
                    [record = record_, target, isTrue](const std::wstring& text) {
                        *target = isTrue(text);
                    });
            }
        }
        for (const auto& [element, make] : fields_.children) {
            if (name.localName == element) return make(record_, attributes);
        }
        return nullptr;
    }

    void End() override {
        if (onEnd_) onEnd_(*record_);
    }

private:
    std::shared_ptr<Record> record_;
    const RecordFields<Record>& fields_;
    std::function<void(const Record&)> onEnd_;
};

}  // namespace mdl::contact
