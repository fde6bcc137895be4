#pragma once

#include <string>
#include <utility>

#include <wx/clntdata.h>

namespace gui {

// The number behind one entry of an SMS row's number chooser: dial characters only, or empty
// for the placeholder entry of a contact without a number. Owned by the chooser.
class SmsClientData : public wxClientData {
public:
    explicit SmsClientData(std::wstring number) : number_(std::move(number)) {}

    const std::wstring& GetNumber() const { return number_; }

private:
    std::wstring number_;
};

}  // namespace gui
