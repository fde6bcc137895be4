#pragma once

#include <memory>

#include "barcontrol.h"

namespace mailhost {

// The controls of one command bar or pop-up menu, in the order they were added.
class BarControls final : public com::ComObject<com::ICommandBarControls> {
public:
    BarControls();

    com::HRESULT Add(int type, bool temporary, com::ICommandBarControl** control) override;
    com::HRESULT GetCount(int* count) override;
    com::HRESULT Item(int index, com::ICommandBarControl** control) override;

    const BarControl::Siblings& Entries() const { return *entries_; }

private:
    std::shared_ptr<BarControl::Siblings> entries_;
};

}  // namespace mailhost
