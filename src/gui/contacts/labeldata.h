#pragma once

#include <memory>

#include <wx/clntdata.h>

namespace mdl::labels {
class IPhoneLabel;
}

namespace gui {

// The phone label behind one entry of a number row's label choice; the choice owns it.
class LabelData : public wxClientData {
public:
    explicit LabelData(std::shared_ptr<mdl::labels::IPhoneLabel> label)
        : label_(std::move(label)) {}
    const std::shared_ptr<mdl::labels::IPhoneLabel>& GetLabel() const { return label_; }

private:
    std::shared_ptr<mdl::labels::IPhoneLabel> label_;
};

}  // namespace gui
