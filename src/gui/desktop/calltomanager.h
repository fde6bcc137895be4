#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Makes this executable the desktop's handler of callto: and tel: links. Created on demand, used
// once and deleted by the caller; all state lives in the desktop's MIME associations. GUI thread.
class CallToManager {
public:
    virtual ~CallToManager() = default;
    // Whether both schemes open this executable; false when that cannot be found out.
    virtual bool IsRegistered() = 0;
    // Registers (true) or unregisters (false) both schemes; a scheme that belongs to another
    // program is left alone when unregistering. Throws AutoStartException on failure.
    virtual void Register(bool on) = 0;
    // There is no desktop-wide chooser to open, so the program itself takes both schemes for
    // `applicationName`'s entry. 0 on success, E_FAIL (0x80004005) otherwise.
    virtual std::int32_t ShowAssociationUI(const std::wstring& applicationName) = 0;

    static std::unique_ptr<CallToManager> Create();
};
