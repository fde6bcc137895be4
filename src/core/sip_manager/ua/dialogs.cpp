#include "sip_manager/ua/dialogs.h"

#include <vector>

#include "sip_manager/bodies/dialoginfocontents.h"
#include "sip_manager/ua/isubscription.h"

namespace mdl {
namespace {

bool IsTerminated(const DialogInfo& dialog) {
    DialogInfo::State state;
    return dialog.GetState(state) && state == DialogInfo::terminated;
}

// One announcement, in the order the listeners hear them.
struct Change {
    enum Kind { Added, Updated, Removed } kind;
    DialogInfo dialog;
};

}  // namespace

Dialogs::Dialogs(const sip::Uri& uri) : uri_(uri) {}

Dialogs::~Dialogs() = default;

boost::signals2::connection Dialogs::ConnectDialogAdded(DialogSlot slot) {
    return added_.connect(std::move(slot));
}
boost::signals2::connection Dialogs::ConnectDialogUpdated(DialogSlot slot) {
    return updated_.connect(std::move(slot));
}
boost::signals2::connection Dialogs::ConnectDialogRemoved(DialogSlot slot) {
    return removed_.connect(std::move(slot));
}
boost::signals2::connection Dialogs::ConnectNotified(std::function<void()> slot) {
    return notified_.connect(std::move(slot));
}
boost::signals2::connection Dialogs::ConnectTerminated(
    std::function<void(long, const std::wstring&)> slot) {
    return terminated_.connect(std::move(slot));
}

void Dialogs::Update(const sip::Contents* body) {
    const auto* document = dynamic_cast<const DialogInfoContents*>(body);
    if (!document) {
        throw ISubscription::UnknownMediaTypeException();
    }
    const std::int32_t version = document->GetVersion();
    const bool partial = document->GetState() == DialogInfoContents::partial;
    if (version_ != -1 && static_cast<std::int64_t>(version) != version_ + std::int64_t{1}) {
        if (version <= version_) {
            notified_();
            return;
        }
        if (partial) {
            throw DialogInvalidVersionException();
        }
    }

    DialogMap current = document->GetDialogs();
    if (partial) {
        current.insert(dialogs_.begin(), dialogs_.end());
    }
    std::vector<Change> changes;
    std::vector<std::wstring> gone;
    for (const auto& [id, dialog] : current) {
        auto old = dialogs_.find(id);
        if (old == dialogs_.end()) {
            changes.push_back({Change::Added, dialog});
        } else if (!(dialog == old->second)) {
            changes.push_back({Change::Updated, dialog});
        }
        if (IsTerminated(dialog)) {
            gone.push_back(id);
            changes.push_back({Change::Removed, dialog});
        }
    }
    for (const auto& [id, dialog] : dialogs_) {
        if (!current.count(id)) {
            changes.push_back({Change::Removed, dialog});
        }
    }
    for (const std::wstring& id : gone) {
        current.erase(id);
    }

    version_ = version;
    dialogs_ = std::move(current);
    for (const Change& change : changes) {
        switch (change.kind) {
            case Change::Added: added_(change.dialog); break;
            case Change::Updated: updated_(change.dialog); break;
            case Change::Removed: removed_(change.dialog); break;
        }
    }
    notified_();
}

void Dialogs::OnTerminated(long code, const std::wstring& reason) {
    version_ = -1;
    dialogs_.clear();
    terminated_(code, reason);
}

}  // namespace mdl
