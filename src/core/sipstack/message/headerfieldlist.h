#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/container/static_vector.hpp>

#include "sipstack/message/headerfield.h"
#include "sipstack/message/headertypes.h"

namespace sip {

// The header fields of a message in order, in blocks of eight: one array of a message's fields
// would take a kilobyte or more, and glibc serves an allocation that large only after merging
// its fast bins, a pass over every small block freed since. A field stays where it is while
// fields are added after it. A value type.
class HeaderFieldList {
public:
    HeaderFieldList() = default;
    HeaderFieldList(const HeaderFieldList& other);
    HeaderFieldList& operator=(const HeaderFieldList& other);
    HeaderFieldList(HeaderFieldList&&) noexcept = default;
    HeaderFieldList& operator=(HeaderFieldList&&) noexcept = default;
    ~HeaderFieldList() = default;

    std::size_t size() const { return mSize; }
    HeaderField& operator[](std::size_t at) { return (*mBlocks[at / kBlock])[at % kBlock]; }
    const HeaderField& operator[](std::size_t at) const {
        return (*mBlocks[at / kBlock])[at % kBlock];
    }
    HeaderField& emplace_back(HeaderType type, std::string name);
    // Removes the field at `at`; the fields after it move up one place.
    void erase(std::size_t at);

private:
    static constexpr std::size_t kBlock = 8;
    using Block = boost::container::static_vector<HeaderField, kBlock>;

    std::vector<std::unique_ptr<Block>> mBlocks;
    std::size_t mSize = 0;
};

}  // namespace sip
