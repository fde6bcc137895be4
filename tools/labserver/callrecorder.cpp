#include "callrecorder.h"

#include <algorithm>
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
    const std::int64_t item = history_.RecordCall(record);
    const std::int64_t event = callLog_.RecordCall(record);
    if (record.answered || !seed_.FindUser(call.callee)) return;
    MissedCalls& missed = missed_[call.callee];
    missed.unseen.push_back({item, event});
    Publish(call.callee, missed);
}

void CallRecorder::SeenInHistory(const std::string& userId,
                                 const std::vector<std::int64_t>& itemIds) {
    Settle(userId, [&](const Missed& call) {
        return std::find(itemIds.begin(), itemIds.end(), call.historyItem) != itemIds.end();
    });
}

void CallRecorder::ReadInCallLog(const std::string& userId,
                                 const std::vector<std::int64_t>& eventIds) {
    Settle(userId, [&](const Missed& call) {
        return std::find(eventIds.begin(), eventIds.end(), call.callLogEvent) != eventIds.end();
    });
}

void CallRecorder::Settle(const std::string& userId,
                          const std::function<bool(const Missed&)>& done) {
    std::lock_guard lock(mutex_);
    const auto found = missed_.find(userId);
    if (found == missed_.end()) return;
    MissedCalls& missed = found->second;
    const auto gone = std::erase_if(missed.unseen, done);
    if (gone == 0) return;
    missed.seen += static_cast<int>(gone);
    Publish(userId, missed);
}

void CallRecorder::Publish(const std::string& userId, const MissedCalls& missed) {
    const std::size_t unseen = missed.unseen.size();
    notify_(userId, std::string("Messages-Waiting: ") + (unseen > 0 ? "yes" : "no") +
                        "\r\nMessage-Account: sip:" + userId + "@" + seed_.domain +
                        "\r\nMissed-Calls-Message: " + std::to_string(unseen) + "/" +
                        std::to_string(missed.seen) + "\r\n");
}

}  // namespace labserver
