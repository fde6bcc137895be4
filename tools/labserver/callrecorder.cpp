#include "callrecorder.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

namespace labserver {

namespace {

// kamailio's text for an unset variable, as a user part the From or request URI lacks.
constexpr const char* kUnset = "<null>";

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Seconds since the epoch; false for anything else.
bool ReadTime(const std::string& text, double& seconds) {
    try {
        std::size_t used = 0;
        seconds = std::stod(text, &used);
        return used == text.size() && seconds > 0 && std::isfinite(seconds);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool CallRecorder::Take(const std::string& line) {
    const auto mark = line.find(kMark);
    if (mark == std::string::npos) return true;
    const std::vector<std::string> words = Words(line.substr(mark + std::string(kMark).size()));
    const std::size_t expected = words.empty()                                 ? 0
                                 : words[0] == "invite"                        ? 5
                                 : words[0] == "unanswered"                    ? 4
                                 : words[0] == "answered" || words[0] == "bye" ? 3
                                                                               : 0;
    double time = 0;
    if (expected == 0 || words.size() != expected || !ReadTime(words[1], time)) {
        std::cerr << "CallRecorder::Take: skipped an unreadable call event: " << line << std::endl;
        return false;
    }
    const std::string& event = words[0];
    const std::string& callId = words[2];
    std::lock_guard lock(mutex_);
    if (event == "invite") {
        const auto party = [](const std::string& user) { return user == kUnset ? "" : user; };
        calls_.try_emplace(callId, Call{party(words[3]), party(words[4]), time});
        return true;
    }
    const auto call = calls_.find(callId);
    // The end of a call the registrar routed before the lab followed its log.
    if (call == calls_.end()) return true;
    if (event == "answered") {
        // The 200's retransmissions change nothing.
        if (call->second.answered == 0) call->second.answered = time;
    } else if (event == "bye" && call->second.answered != 0) {
        Record(call->second, time);
        calls_.erase(call);
    } else if (event == "unanswered" && call->second.answered == 0) {
        Record(call->second, time);
        calls_.erase(call);
    }
    return true;
}

void CallRecorder::Record(const Call& call, double ended) {
    CallRecord record{.caller = call.caller,
                      .callee = call.callee,
                      .start = static_cast<std::time_t>(call.invited),
                      .durationSeconds = 0,
                      .answered = call.answered != 0};
    if (record.answered)
        record.durationSeconds =
            static_cast<int>(std::lround(std::max(0.0, ended - call.answered)));
    history_.RecordCall(record);
    callLog_.RecordCall(record);
    if (record.answered || !seed_.FindUser(call.callee)) return;
    const int missed = ++missed_[call.callee];
    notify_(call.callee, "Messages-Waiting: yes\r\nMessage-Account: sip:" + call.callee + "@" +
                             seed_.domain + "\r\nMissed-Calls-Message: " + std::to_string(missed) +
                             "/0\r\n");
}

}  // namespace labserver
