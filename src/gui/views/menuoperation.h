#pragma once

namespace gui {

// What a Call menu command asks of the call list and the in-call panel.
enum class MenuCallOperation {
    kAnswer = 0,
    kHangup = 1,
    kHoldResume = 2,
    kRecord = 3,
    kAddToMeet = 4,
    kTransfer = 5,
    kTransferBypassDiversion = 6,
    kTransferToVoicemail = 7,
    kPark = 9,
    kRequeue = 10,
};

// What an Attendant menu command asks of the call list, the contact list and the transfers.
enum class MenuAttendantOperation {
    kBlindTransfer = 0,
    kAttendedTransfer = 1,
    kSendSms = 2,
    kStartChat = 3,
    kCallsUp = 4,
    kCallsDown = 5,
    kContactsUp = 6,
    kContactsDown = 7,
};

}  // namespace gui
