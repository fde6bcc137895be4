#pragma once

#include <glib.h>

#include "lumbrix/app.h"
#include "lumbrix/commandbar.h"
#include "lumbrix/ihandlerbase.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/ioutlookexplorer.h"

namespace lumbrix {

class Connect;

// The add-in in one main window of the mail client: its bar, added on the loop's next turn,
// shows the last contact selected there. Lives on the mail client's loop.
class ExplorerHandler final : public com::ComObject<com::IOutlookExplorerEvents>,
                              public IHandlerBase {
public:
    // A handler with one reference for the caller. Raises com::_com_error when the window
    // refuses its listener.
    static com::ComPtr<ExplorerHandler> Create(Connect& connect, com::IOutlookExplorer* explorer,
                                               App& app);
    ~ExplorerHandler() override;

    // Shows the last selected item's contact; nothing in the outgoing folder.
    com::HRESULT OnSelectionChange() override;
    // The window goes: the connection lets go of its handler.
    com::HRESULT OnClose() override;
    void Close() override;
    std::uint32_t AddRef() override { return ComObject::AddRef(); }
    std::uint32_t Release() override { return ComObject::Release(); }

    bool BarCreated() const { return barCreated_; }

private:
    ExplorerHandler(Connect& connect, com::IOutlookExplorer* explorer, App& app);
    static gboolean OnCreateTimer(gpointer self);
    void CreateCommandBar();
    void StopTimer();

    Connect& connect_;
    com::ComPtr<com::IOutlookExplorer> explorer_;
    App& app_;
    CommandBar commandBar_;
    guint timer_ = 0;
    std::uint32_t cookie_ = 0;
    bool listening_ = false;
    bool barCreated_ = false;
};

}  // namespace lumbrix
