/*
 * Test doubles for the RPC interfaces: queries give fixed answers, while commands and the
 * overridden events append one line to a `CallLog`. A line is the method name followed by its
 * arguments, separated by spaces, so a test can compare whole strings. Each object keeps only a
 * reference to the log it was constructed with, so several can share one log and record the order
 * of calls across them. The log must outlive them all. Failures are raised as
 * `std::runtime_error`.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "calllog.h"
#include "rpc/idl/CallService.h"
#include "rpc/idl/CallStateEvents.h"
#include "rpc/idl/EngineEvents.h"
#include "rpc/idl/RpcEngine.h"

namespace rpctest {

// RpcEngine with fixed answers: accepts `start` only with version 1.
class StubRpcEngine : public varno::remoting::priv::RpcEngineIf {
public:
    explicit StubRpcEngine(CallLog& log) : log_(log) {}
    // The range 1 to 1 matches the check in `start`; change them together.
    int32_t getMinApiVersion() override { return 1; }
    int32_t getMaxApiVersion() override { return 1; }
    void start(const int32_t version, const std::string& apiKey, const std::string& vendorId,
               const std::string& vendorName, const int32_t clientType, const std::string& clientId,
               const std::string& clientName) override {
        // Logged before the version check, so a refused `start` still leaves its entry.
        log_.Add("start " + std::to_string(version) + " " + apiKey + " " + vendorId + " " +
                 vendorName + " " + std::to_string(clientType) + " " + clientId + " " + clientName);
        // `EventingEngine::start` calls this first, so on a refused version it never reports its
        // own "start" line.
        if (version != 1) throw std::runtime_error("Invalid API version");
    }
    void setProductName(const std::string& name) override {
        // Logs the length in bytes, not characters: a two-byte UTF-8 letter adds 2.
        log_.Add("setProductName " + std::to_string(name.size()));
    }
    void openTcpEventChannel(const int16_t port) override {
        // The port travels as a signed 16-bit value, so ports above 32767 arrive negative; the
        // cast restores them, e.g. -15536 is logged as 50000.
        log_.Add("openTcpEventChannel " + std::to_string(static_cast<std::uint16_t>(port)));
    }
    void openIpcEventChannel(const std::string& name, const int32_t serviceId) override {
        log_.Add("openIpcEventChannel " + name + " " + std::to_string(serviceId));
    }
    void closeEventChannel() override { log_.Add("closeEventChannel"); }
    void getEngineVersion(std::string& version) override { version = "1.12.13"; }
    void getRpcServerVersion(std::string& version) override { version = "1.12.13"; }
    bool isSignedIn() override { return true; }

private:
    CallLog& log_;
};

// CallService over one known call "c1" in state 42 (outside the enumeration on purpose); any
// other id fails as the engine's does.
class StubCallService : public varno::remoting::CallServiceIf {
public:
    explicit StubCallService(CallLog& log) : log_(log) {}
    // "c2" is listed too, but `Check` rejects it, so the per-call getters throw for it.
    void getCalls(std::vector<std::string>& calls) override { calls = {"c1", "c2"}; }
    varno::remoting::CallState getCallState(const std::string& callId) override {
        Check(callId);
        return static_cast<varno::remoting::CallState>(42);
    }
    void getRemotePartyDisplayName(std::string& name, const std::string& callId) override {
        Check(callId);
        // The two escaped bytes are one UTF-8 letter, making the name 6 bytes for 5 characters.
        name = "Bj\xc3\xb6rk";
    }
    void getRemotePartyDisplayNumber(std::string& number, const std::string& callId) override {
        Check(callId);
        number = "+4930123";
    }
    void getRemotePartyId(std::string& id, const std::string& callId) override {
        Check(callId);
        id = "sip:bjork@example.com";
    }
    int64_t getDuration(const std::string& callId) override {
        Check(callId);
        return 90;
    }
    int64_t getStartTime(const std::string& callId) override {
        Check(callId);
        // Too large for 32 bits; cut to that width it would read 705032704.
        return 5000000000;
    }
    bool isSystemMicMuted() override { return true; }
    void placeCall(const std::string& number) override { log_.Add("placeCall " + number); }
    void answerCall(const std::string& callId) override { Record("answerCall", callId); }
    void declineCall(const std::string& callId) override { Record("declineCall", callId); }
    void hangupCall(const std::string& callId) override { Record("hangupCall", callId); }
    void holdCall(const std::string& callId) override { Record("holdCall", callId); }
    void resumeCall(const std::string& callId) override { Record("resumeCall", callId); }
    void transferCallTo(const std::string& callId, const std::string& party) override {
        Record("transferCallTo", callId + " " + party);
    }
    bool sendDtmf(const std::string& callId, const varno::remoting::DtmfTone tone) override {
        Record("sendDtmf", callId + " " + std::to_string(tone));
        // Only the hash tone yields true, so both results can be provoked; the call id plays no
        // part.
        return tone == varno::remoting::DtmfToneHash;
    }
    void setSystemMicMuted(const bool muted) override {
        log_.Add(std::string("setSystemMicMuted ") + (muted ? "true" : "false"));
    }
    void playAlertSoundInCall(const std::string& callId, const std::string& file) override {
        Record("playAlertSoundInCall", callId + " " + file);
    }

private:
    // Exact comparison, so an empty id fails too. The message carries the rejected id.
    static void Check(const std::string& callId) {
        if (callId != "c1") {
            throw std::runtime_error("Failed to locate the call channel with id: " + callId);
        }
    }
    // Does not call `Check`: commands on unknown ids are logged and succeed.
    void Record(const std::string& method, const std::string& arguments) {
        log_.Add(method + " " + arguments);
    }

    CallLog& log_;
};

// Call-state and engine events, recorded; "onBusy" of the call "boom" throws.
class RecordingEvents : public varno::remoting::CallStateEventsNull,
                        public varno::remoting::EngineEventsNull {
public:
    // Events not overridden here, such as `onSystemMicMuteChanged`, end in the empty Null bases
    // and leave no entry.
    explicit RecordingEvents(CallLog& log) : log_(log) {}
    void onBusy(const std::string& callId) override {
        // Recorded before the throw, so "onBusy boom" is in the log even though the handler fails.
        log_.Add("onBusy " + callId);
        if (callId == "boom") throw std::runtime_error("handler failure");
    }
    void onCallStateChanged(const std::string& callId,
                            const varno::remoting::CallState state) override {
        // The state is logged as its number, so values without an enumerator stay visible.
        log_.Add("onCallStateChanged " + callId + " " + std::to_string(state));
    }
    void onSigningIn() override { log_.Add("onSigningIn"); }

private:
    CallLog& log_;
};

}  // namespace rpctest
