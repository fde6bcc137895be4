#pragma once

namespace gui {

class TargetInfoPanel;

// The owner of a remote-party panel, told whenever the panel's content changed so that it can
// lay itself out again.
class TargetInfoPanelDelegate {
public:
    virtual ~TargetInfoPanelDelegate() = default;
    virtual void OnTargetInfoPanelUpdated(TargetInfoPanel* panel) = 0;
};

}  // namespace gui
