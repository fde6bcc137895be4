#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mdl {
class IndividualContact;
}

namespace gui {

// How the user interface opens SMS compose windows. GUI thread only.
class ISmsFrameManager {
public:
    virtual ~ISmsFrameManager() = default;

    // The compose window for the contact with `number` preselected (either text may be empty),
    // or the one already open for the contact raised.
    virtual void OpenForContact(std::shared_ptr<mdl::IndividualContact> contact,
                                const std::wstring& number, const std::wstring& text) = 0;
    // One compose window addressed to all of them.
    virtual void OpenForGroup(
        const std::vector<std::shared_ptr<mdl::IndividualContact>>& recipients) = 0;
};

}  // namespace gui
