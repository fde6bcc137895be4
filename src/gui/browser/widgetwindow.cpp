/*
 * Gives page windows their shared signal plumbing: owners connect through the Connect methods, and
 * derived windows raise the protected signals. Closing is turned into a request to the owner, so
 * the window never destroys itself here.
 */
#include "browser/widgetwindow.h"

namespace gui {

namespace {

// A template because the signals differ in type. The scoped connection sits in a shared pointer,
// so copies may be passed around and the slot is disconnected when the last copy goes; a caller
// that drops the result is disconnected at once.
template <typename Signal, typename Slot>
WidgetWindow::Connection Hold(Signal& signal, const Slot& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

}  // namespace

wxBEGIN_EVENT_TABLE(WidgetWindow, wxWindow)
    EVT_CLOSE(WidgetWindow::OnClose)
    EVT_MENU(wxID_CLOSE, WidgetWindow::OnCloseCommand)
wxEND_EVENT_TABLE();

WidgetWindow::WidgetWindow(wxWindow* parent, wxWindowID id, const wxString&,
                           const wxPoint& position, const wxSize& size, long style,
                           const wxString& name)
    : wxWindow(parent, id, position, size, style, name) {}

WidgetWindow::Connection WidgetWindow::ConnectLoadStarted(
    const LoadStartedSignal::slot_type& slot) {
    return Hold(loadStarted_, slot);
}

WidgetWindow::Connection WidgetWindow::ConnectLoadFinished(
    const LoadFinishedSignal::slot_type& slot) {
    return Hold(loadFinished_, slot);
}

WidgetWindow::Connection WidgetWindow::ConnectLoadFailed(const LoadFailedSignal::slot_type& slot) {
    return Hold(loadFailed_, slot);
}

WidgetWindow::Connection WidgetWindow::ConnectTitleChanged(
    const TitleChangedSignal::slot_type& slot) {
    return Hold(titleChanged_, slot);
}

WidgetWindow::Connection WidgetWindow::ConnectPageRequest(
    const PageRequestSignal::slot_type& slot) {
    return Hold(pageRequest_, slot);
}

WidgetWindow::Connection WidgetWindow::ConnectCloseRequested(
    const CloseRequestedSignal::slot_type& slot) {
    return Hold(closeRequested_, slot);
}

// Neither handler skips its event or destroys the window, so default close handling does not
// follow.
void WidgetWindow::OnClose(wxCloseEvent&) { OnCloseRequest(); }

void WidgetWindow::OnCloseCommand(wxCommandEvent&) { OnCloseRequest(); }

// With no slot connected the request has no effect and the window stays open.
void WidgetWindow::OnCloseRequest() {
    // The event is consumed: the owner decides whether the window goes.
    closeRequested_(this);
}

}  // namespace gui
