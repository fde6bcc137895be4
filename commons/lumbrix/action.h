#pragma once

#include "lumbrix/app.h"
#include "lumbrix/lumbrixmodule.h"
#include "platform/com/comobject.h"
#include "platform/com/ismarttagaction.h"

namespace lumbrix {

// The one verb of the add-in's smart tags: it dials the marked text through the running
// program, and tells the user by message box when that cannot be done. Uses the module's
// application client, which outlives it.
class Action final : public com::ComObject<com::ISmartTagAction> {
public:
    explicit Action(App& app) : app_(app) {}

    com::HRESULT ProgId(wchar_t** progId) override;
    com::HRESULT Name(int locale, wchar_t** name) override;
    com::HRESULT Desc(int locale, wchar_t** desc) override;
    com::HRESULT SmartTagCount(int* count) override;
    com::HRESULT SmartTagName(int index, wchar_t** name) override;
    com::HRESULT SmartTagCaption(int index, int locale, wchar_t** caption) override;
    // Leaves `count` as it is for a type that is not the add-in's.
    com::HRESULT VerbCount(const wchar_t* smartTagName, int* count) override;
    com::HRESULT VerbID(const wchar_t* smartTagName, int verbIndex, int* verbId) override;
    com::HRESULT VerbCaptionFromID(int verbId, const wchar_t* applicationName, int locale,
                                   wchar_t** caption) override;
    com::HRESULT VerbNameFromID(int verbId, wchar_t** name) override;
    // Every verb dials `text` as it stands; the outcome goes to the user, S_OK to the host.
    com::HRESULT InvokeVerb(int verbId, const wchar_t* applicationName, com::IUnknown* target,
                            com::ISmartTagProperties* properties, const wchar_t* text,
                            const wchar_t* xml) override;

private:
    App& app_;
    LumbrixModule::ObjectLock lock_;
};

}  // namespace lumbrix
