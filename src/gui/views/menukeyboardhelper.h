#pragma once

#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "views/menuoperation.h"

namespace mdl {
class Contact;
class ILocalCallChannel;
}  // namespace mdl

namespace gui {

class AbstractView;

// The attendant's blind and attended transfers: which call goes where, worked out afresh from
// the calls on this computer, the call list's rows and the contact list at the moment of the
// command. The attendant view owns one for its life; GUI thread only.
class MenuKeyboardHelper {
public:
    using CallPtr = std::shared_ptr<mdl::ILocalCallChannel>;

    explicit MenuKeyboardHelper(AbstractView& view);
    virtual ~MenuKeyboardHelper() = default;
    MenuKeyboardHelper(const MenuKeyboardHelper&) = delete;
    MenuKeyboardHelper& operator=(const MenuKeyboardHelper&) = delete;

    static bool CanBlindTransfer(AbstractView& view);
    static bool CanAttendedTransfer(AbstractView& view);
    void BlindTransfer();
    void AttendedTransfer();

    // Connected or on hold, and no conference.
    static bool IsTransferable(const CallPtr& call);
    static std::vector<CallPtr> GetTransferableCalls();
    // The target of a blind transfer, or null when there is none with a phone number.
    static std::shared_ptr<mdl::Contact> GetTransferTarget(AbstractView& view);
    static bool ShouldCampOn(const CallPtr& call, mdl::Contact& contact);

private:
    static CallPtr GetCallToTransfer(AbstractView& view);
    void OnMenuAttendantOperation(const MenuAttendantOperation& operation);

    AbstractView& view_;
    boost::signals2::scoped_connection connection_;
};

}  // namespace gui
