#include "sipstack/dum/mergedrequestdetector.h"

#include <chrono>

#include "sipstack/message/sipmessage.h"
#include "sipstack/message/timer.h"

namespace sip {
namespace {

constexpr std::uint64_t kSweepPeriodMs = 4000;
static_assert(64 * Timer::T1 % kSweepPeriodMs == 0);
// A key recorded within a sweep period goes at the sweep this many periods after that period's
// end: 64*T1 after it came at the earliest, one period more at the latest.
constexpr std::uint64_t kSweepsKept = 64 * Timer::T1 / kSweepPeriodMs + 1;

std::string KeyOf(const SipMessage& request, bool checkRequestUri) {
    std::string key = request.header(h_From).param(p_tag) + "|" + request.header(h_CallId).value() +
                      "|" + std::to_string(request.header(h_CSeq).sequence()) + "|" +
                      request.header(h_CSeq).unknownMethodName();
    if (checkRequestUri) {
        key += "|" + request.header(h_RequestLine).uri().toString();
    }
    return key;
}

}  // namespace

MergedRequestDetector::MergedRequestDetector()
    : mLoop(orlisk::IEventLoop::CurrentFor("the usage manager")) {}

MergedRequestDetector::~MergedRequestDetector() {
    if (mSweeper) {
        mLoop.StopTimer(*mSweeper);
    }
}

bool MergedRequestDetector::isMerged(const SipMessage& request, bool checkRequestUri) {
    if (!mKeys.emplace(KeyOf(request, checkRequestUri), mSweeps).second) {
        return true;
    }
    if (!mSweeper) {
        mSweeper =
            mLoop.StartTimer(std::chrono::milliseconds(kSweepPeriodMs), false, [this] { sweep(); });
    }
    return false;
}

void MergedRequestDetector::sweep() {
    mSweeper.reset();
    ++mSweeps;
    std::erase_if(mKeys, [this](const auto& key) { return mSweeps - key.second >= kSweepsKept; });
    if (!mKeys.empty()) {
        mSweeper =
            mLoop.StartTimer(std::chrono::milliseconds(kSweepPeriodMs), false, [this] { sweep(); });
    }
}

}  // namespace sip
