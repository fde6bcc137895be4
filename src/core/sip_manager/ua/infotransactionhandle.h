#pragma once

#include <cstdint>

#include <boost/signals2/signal.hpp>

namespace mdl {

// One recording request of a call: the INFO "Record: on" or "Record: off" the session sent
// (Session::StartRecording), and the report of its outcome. The caller of StartRecording owns
// it; the session keeps only a weak reference, so a handle dropped before the answer gets no
// report. Used on the GUI thread.
class InfoTransactionHandle {
public:
    // The outcome SignalDone reports.
    enum RecordingRequestState { Succeeded = 2, Failed = 3 };

    InfoTransactionHandle(std::uint32_t cseq, bool recording);
    virtual ~InfoTransactionHandle();
    InfoTransactionHandle(const InfoTransactionHandle&) = delete;
    InfoTransactionHandle& operator=(const InfoTransactionHandle&) = delete;

    std::uint32_t GetCSeq() const { return cseq_; }
    // True for "Record: on".
    bool IsRecording() const { return recording_; }

    // Raised once, when the INFO is answered: the outcome, the recording flag of the request
    // and the status code (-1 on success; the failure's code, 0 when no response came).
    boost::signals2::signal<void(RecordingRequestState, bool, int)> SignalDone;

private:
    std::uint32_t cseq_;
    bool recording_;
};

}  // namespace mdl
