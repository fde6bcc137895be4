#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>

#include <boost/signals2/signal.hpp>

#include "sip_manager/bodies/dialoginfo.h"
#include "sipstack/message/uri.h"

namespace sip {
class Contents;
}

namespace mdl {

// The dialog state of one watched URI (RFC 4235): its current dialogs by id and the version of
// the last applied dialog-info document. Each document is applied whole, full or partial, and
// its listeners hear which dialogs were added, updated and removed. Owned by a dialog
// subscription or a dialog-list member; GUI thread.
class Dialogs {
public:
    using DialogMap = std::map<std::wstring, DialogInfo>;
    using DialogSlot = std::function<void(const DialogInfo&)>;

    // A partial document skipped versions: the full state must be asked for.
    class DialogInvalidVersionException : public std::exception {
    public:
        const char* what() const noexcept override { return "dialog-info version gap"; }
    };

    explicit Dialogs(const sip::Uri& uri);
    virtual ~Dialogs();
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    virtual boost::signals2::connection ConnectDialogAdded(DialogSlot slot);
    virtual boost::signals2::connection ConnectDialogUpdated(DialogSlot slot);
    virtual boost::signals2::connection ConnectDialogRemoved(DialogSlot slot);
    virtual boost::signals2::connection ConnectNotified(std::function<void()> slot);
    virtual boost::signals2::connection ConnectTerminated(
        std::function<void(long, const std::wstring&)> slot);

    DialogMap GetDialogs() const { return dialogs_; }
    const sip::Uri& GetUri() const { return uri_; }
    // Applies one received document. Throws ISubscription::UnknownMediaTypeException for null or
    // a body that is no dialog-info, DialogInvalidVersionException for a version gap in a
    // partial document, and the body's reading errors; none of them changes anything. The new
    // state is in place before the first listener hears of it.
    void Update(const sip::Contents* body);
    // Forgets the dialogs and the version without removal reports, then fires terminated.
    void OnTerminated(long code, const std::wstring& reason);

private:
    boost::signals2::signal<void(const DialogInfo&)> added_;
    boost::signals2::signal<void(const DialogInfo&)> updated_;
    boost::signals2::signal<void(const DialogInfo&)> removed_;
    boost::signals2::signal<void()> notified_;
    boost::signals2::signal<void(long, const std::wstring&)> terminated_;
    DialogMap dialogs_;
    const sip::Uri uri_;
    std::int32_t version_ = -1;
};

}  // namespace mdl
