#include "sipstack/dum/mergedrequestdetector.h"

#include <chrono>
#include <stdexcept>

#include "sipstack/message/sipmessage.h"
#include "sipstack/message/timer.h"

namespace sip {
namespace {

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
    for (const auto& [key, timer] : mKeys) {
        mLoop.StopTimer(timer);
    }
}

bool MergedRequestDetector::isMerged(const SipMessage& request, bool checkRequestUri) {
    const std::string key = KeyOf(request, checkRequestUri);
    if (mKeys.count(key) != 0) {
        return true;
    }
    mKeys[key] = mLoop.StartTimer(std::chrono::milliseconds(64 * Timer::T1), false,
                                  [this, key] { mKeys.erase(key); });
    return false;
}

}  // namespace sip
