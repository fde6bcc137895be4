#pragma once

#include <string>

#include <wx/clntdata.h>

// The activity id (or another key) behind one entry of a choice control, which owns it.
class ChoiceData : public wxClientData {
public:
    explicit ChoiceData(std::wstring value) : value_(std::move(value)) {}
    const std::wstring& GetValue() const { return value_; }

private:
    std::wstring value_;
};
