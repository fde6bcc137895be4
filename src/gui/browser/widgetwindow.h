#pragma once

#include <memory>
#include <string>

#include <wx/window.h>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

class wxCloseEvent;
class wxCommandEvent;

namespace gui {

// A window that shows one web page: what a page host offers (load an address, pass credentials,
// tell the page whether its tab is active, run a script) and the notifications it raises. Its
// owner connects to the notifications; each connection lasts while a holder keeps it. GUI thread.
class WidgetWindow : public wxWindow {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using LoadStartedSignal = boost::signals2::signal<void()>;
    using LoadFinishedSignal = boost::signals2::signal<void()>;
    using LoadFailedSignal = boost::signals2::signal<void(int code, const std::wstring& text)>;
    using TitleChangedSignal = boost::signals2::signal<void(const std::wstring& title)>;
    using PageRequestSignal = boost::signals2::signal<void(const std::wstring& request)>;
    using CloseRequestedSignal = boost::signals2::signal<void(WidgetWindow* window)>;

    // The title is for the implementations; the base window shows none.
    WidgetWindow(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                 const wxSize& size, long style, const wxString& name);

    virtual void LoadUrl(const std::wstring& url) = 0;
    virtual void SetCredentials(const std::wstring& userName, const std::wstring& password) = 0;
    virtual void SetEnabled(bool active) = 0;
    virtual void ExecuteScript(const std::wstring& script) = 0;

    virtual Connection ConnectLoadStarted(const LoadStartedSignal::slot_type& slot);
    virtual Connection ConnectLoadFinished(const LoadFinishedSignal::slot_type& slot);
    virtual Connection ConnectLoadFailed(const LoadFailedSignal::slot_type& slot);
    virtual Connection ConnectTitleChanged(const TitleChangedSignal::slot_type& slot);
    virtual Connection ConnectPageRequest(const PageRequestSignal::slot_type& slot);
    // Raised, instead of closing, by the close event and the wxID_CLOSE command.
    Connection ConnectCloseRequested(const CloseRequestedSignal::slot_type& slot);

protected:
    LoadStartedSignal loadStarted_;
    LoadFinishedSignal loadFinished_;
    LoadFailedSignal loadFailed_;
    TitleChangedSignal titleChanged_;
    PageRequestSignal pageRequest_;

private:
    void OnClose(wxCloseEvent& event);
    void OnCloseCommand(wxCommandEvent& event);
    void OnCloseRequest();

    CloseRequestedSignal closeRequested_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
