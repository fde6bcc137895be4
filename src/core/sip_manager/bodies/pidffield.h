#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mdl {

// A named field of a presence document (the vendor's field element): an id, a text value and
// the ranges of the value the user interface highlights. A value, copied into its document.
class PidfField {
public:
    using Range = std::pair<std::int32_t, std::int32_t>;  // first, last

    void SetId(const std::wstring& id) { id_ = id; }
    void SetValue(const std::wstring& value) { value_ = value; }
    void AddRange(const std::int32_t& first, const std::int32_t& last) {
        ranges_.emplace_back(first, last);
    }
    bool GetId(std::wstring& id) const {
        id = id_;
        return true;
    }
    bool GetValue(std::wstring& value) const {
        value = value_;
        return true;
    }
    // Appends every range to `ranges`.
    bool GetRanges(std::vector<Range>& ranges) const {
        ranges.insert(ranges.end(), ranges_.begin(), ranges_.end());
        return true;
    }

    bool operator==(const PidfField&) const = default;

private:
    std::wstring id_;
    std::wstring value_;
    std::vector<Range> ranges_;
};

}  // namespace mdl
