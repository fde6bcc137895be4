#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xml/saxtoken.h"

namespace xmltest {

// What a RecordingToken saw of one element.
struct RecordedElement {
    SaxName name;
    SaxAttributes attributes;
    int depth = 0;
    std::wstring value;
    int setValueCalls = 0;
    int endCalls = 0;
};

// Claims every child element and records its name, attributes, depth and trimmed text, in
// document order.
class RecordingToken : public SaxToken {
public:
    RecordingToken(std::vector<RecordedElement>& elements, int depth, int index = -1)
        : elements_(elements), depth_(depth), index_(index) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        RecordedElement element;
        element.name = name;
        element.attributes = attributes;
        element.depth = depth_ + 1;
        elements_.push_back(std::move(element));
        return std::make_shared<RecordingToken>(elements_, depth_ + 1,
                                                static_cast<int>(elements_.size()) - 1);
    }
    void SetValue(const std::wstring& value) override {
        if (index_ < 0) return;
        elements_[index_].value = value;
        ++elements_[index_].setValueCalls;
    }
    void End() override {
        if (index_ >= 0) ++elements_[index_].endCalls;
    }

private:
    std::vector<RecordedElement>& elements_;
    int depth_;
    int index_;
};

}  // namespace xmltest
