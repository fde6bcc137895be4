#pragma once

#include <vector>

namespace sip {

// The values of one header, in message order (`msg.header(h_Contacts)`). A value type.
template <class T>
class ParserContainer : public std::vector<T> {
public:
    using std::vector<T>::vector;
};

}  // namespace sip
