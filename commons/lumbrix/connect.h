#pragma once

#include <cstdint>
#include <vector>

#include "lumbrix/app.h"
#include "lumbrix/ihandlerbase.h"
#include "lumbrix/lumbrixmodule.h"
#include "lumbrix/outlooklookup.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/idtextensibility2.h"
#include "platform/com/ioutlookapplication.h"
#include "platform/com/ioutlookexplorersevents.h"
#include "platform/com/ioutlookinspectorsevents.h"

namespace lumbrix {

// The add-in as the mail client connects it: while connected, the contact search is published
// for the program and hears of the mail client's searches, and every main window gets a
// handler that puts the add-in's bar in it, as does every window opened on a contact. Uses the
// module's application client, which outlives it. Lives on the mail client's loop.
class Connect final : public com::ComObject<com::IDTExtensibility2, com::IOutlookExplorersEvents,
                                            com::IOutlookInspectorsEvents> {
public:
    explicit Connect(App& app);
    ~Connect() override;

    com::HRESULT OnConnection(com::IUnknown* application, int connectMode,
                              com::IUnknown* addInInst) override;
    com::HRESULT OnDisconnection(int removeMode) override;
    com::HRESULT OnAddInsUpdate() override { return com::S_OK; }
    com::HRESULT OnStartupComplete() override;
    com::HRESULT OnBeginShutdown() override { return com::S_OK; }

    com::HRESULT NewExplorer(com::IOutlookExplorer* explorer) override;
    // Windows of other items than contacts get no handler.
    com::HRESULT NewInspector(com::IOutlookInspector* inspector) override;

    // Closes and lets go of a listed handler; one not listed is left alone.
    void RemoveHandler(IHandlerBase* handler);
    std::size_t HandlerCount() const { return handlers_.size(); }

private:
    void CreateExplorerHandlers();
    void AddExplorerHandler(com::IOutlookExplorer* explorer);

    App& app_;
    com::ComPtr<com::IOutlookApplication> application_;
    com::ComPtr<OutlookLookup> lookup_;
    com::ComPtr<com::IOutlookExplorers> explorers_;
    std::uint32_t explorersCookie_ = 0;
    com::ComPtr<com::IOutlookInspectors> inspectors_;
    std::uint32_t inspectorsCookie_ = 0;
    // Each holds one reference.
    std::vector<IHandlerBase*> handlers_;
    LumbrixModule::ObjectLock lock_;
};

}  // namespace lumbrix
