#include "sipstack/message/headerfieldlist.h"

#include <utility>

namespace sip {

HeaderFieldList::HeaderFieldList(const HeaderFieldList& other) : mSize(other.mSize) {
    mBlocks.reserve(other.mBlocks.size());
    for (const auto& block : other.mBlocks) {
        mBlocks.push_back(std::make_unique<Block>(*block));
    }
}

HeaderFieldList& HeaderFieldList::operator=(const HeaderFieldList& other) {
    if (this != &other) {
        HeaderFieldList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

HeaderField& HeaderFieldList::emplace_back(HeaderType type, std::string name) {
    if (mBlocks.empty() || mBlocks.back()->size() == kBlock) {
        mBlocks.push_back(std::make_unique<Block>());
    }
    HeaderField& field = mBlocks.back()->emplace_back(type, std::move(name));
    ++mSize;
    return field;
}

void HeaderFieldList::erase(std::size_t at) {
    for (std::size_t i = at; i + 1 < mSize; ++i) {
        (*this)[i] = std::move((*this)[i + 1]);
    }
    mBlocks.back()->pop_back();
    if (mBlocks.back()->empty()) {
        mBlocks.pop_back();
    }
    --mSize;
}

}  // namespace sip
