#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "platform/com/hresult.h"

namespace mailhost {

// The fixed set of named text properties of a bar or control, read and written as the mail
// client's object model does: a name the object lacks is an invalid argument, and a deleted
// object answers nothing.
class NamedProperties {
public:
    NamedProperties(std::initializer_list<std::map<std::wstring, std::wstring>::value_type> values);

    com::HRESULT Get(const wchar_t* name, wchar_t** value, bool deleted) const;
    com::HRESULT Put(const wchar_t* name, const wchar_t* value, bool deleted);
    // The value under `name`, empty for one the object lacks.
    std::wstring Value(const std::wstring& name) const;

private:
    std::map<std::wstring, std::wstring> values_;
};

}  // namespace mailhost
