#include "sippdeskcall.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "engine/calls/localcallchannel.h"
#include "headlessphone.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/readfile.h"
#include "support/sippserver.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;
using mdl::ILocalCallChannel;

}  // namespace

SippDeskCall::SippDeskCall(testsupport::KamailioServer& registrar, std::filesystem::path dir,
                           std::string callId, std::string deskTag)
    : registrar_(registrar),
      dir_(std::move(dir)),
      callId_(std::move(callId)),
      deskTag_(std::move(deskTag)) {}

std::string SippDeskCall::Call(HeadlessPhone& bob, const Await& await) {
    const auto scenario = dir_ / "desk.xml";
    testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/desk_call_uac.xml",
                                     {{"fromtag", deskTag_}}, scenario);
    std::vector<std::string> argv = testsupport::SippClientArguments(
        scenario, registrar_.TcpPort(), "alice", registrar_.Domain(), 90s);
    argv.insert(argv.end(), {"-cid_str", callId_, "-trace_msg", "-message_file",
                             (dir_ / "desk.messages").string(), "-trace_err", "-error_file",
                             (dir_ / "desk.errors").string()});
    sipp_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = argv, .workingDirectory = dir_, .logFile = dir_ / "desk.log"});
    EXPECT_TRUE(await([&] { return bob.Incoming() != nullptr; }, 20s)) << Diagnostics();
    const auto atBob = bob.Incoming();
    if (!atBob) return {};
    EXPECT_TRUE(await([&] { return atBob->GetState() == ILocalCallChannel::kRinging; }, 20s));
    atBob->Answer();
    EXPECT_TRUE(await([&] { return atBob->GetState() == ILocalCallChannel::kConnected; }, 20s));
    // SIPp writes its trace as it goes: the answer is there once the desk acknowledged it.
    static const std::regex kAnswerTo(
        "SIP/2.0 200 OK[\\s\\S]*?\\nTo: [^\\r\\n]*;tag=([^;\\r\\n]+)[\\s\\S]*\\nACK ");
    std::string bobTag;
    await(
        [&] {
            std::smatch tag;
            const std::string trace = Trace();
            if (std::regex_search(trace, tag, kAnswerTo)) bobTag = tag[1].str();
            return !bobTag.empty();
        },
        10s);
    return bobTag;
}

void SippDeskCall::AnswerPickUp(std::uint16_t port, const std::string& farTag) {
    const auto scenario = dir_ / "far.xml";
    testsupport::WriteFilledScenario(
        SIPP_SCENARIO_DIR "/pickup_replaces_uas.xml",
        {{"CALLID", callId_}, {"TOTAG", farTag}, {"FROMTAG", deskTag_}}, scenario);
    sipp_ = testsupport::StartSippServer(
        scenario, dir_, port,
        {"-timeout", "120s", "-trace_msg", "-message_file", (dir_ / "desk.messages").string(),
         "-trace_err", "-error_file", (dir_ / "desk.errors").string()});
}

void SippDeskCall::Publish(testsupport::LabServerProcess& lab, const std::string& bobTag,
                           const std::string& bobTarget) const {
    const std::string domain = registrar_.Domain();
    lab.Admin("PUT", "/_admin/calls/alice",
              R"({"calls": [{"callId": ")" + callId_ + R"(", "localTag": ")" + deskTag_ +
                  R"(", "remoteTag": ")" + bobTag + R"(", "direction": "initiator",
                  "local": {"identity": "sip:alice@)" +
                  domain + R"(", "target": "sip:alice-desk@127.0.0.1",
                            "params": {"aptype": "desktop"}},
                  "remote": {"identity": "sip:bob@)" +
                  domain + R"(", "display": "Bob", "target": ")" + bobTarget + R"("}}]})");
}

std::string SippDeskCall::Trace() const { return testsupport::ReadFile(dir_ / "desk.messages"); }

std::string SippDeskCall::Diagnostics() const {
    const std::string trace = Trace();
    return (sipp_ ? sipp_->LogTail() : std::string()) + "\n" +
           testsupport::ReadFile(dir_ / "desk.errors") + "\n" +
           trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0) + "\n" +
           registrar_.Process().LogTail(20);
}

}  // namespace e2e
