// Recording and the meet in the call lab: the engine without windows signs in to the lab server
// and registrar and calls baresip; the recording and conference services the lab provisions are
// SIPp peers on loopback, reached through the lab registrar as the server routes them.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "baresipphone.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/localcallmanager.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/icallrecordingmanager.h"
#include "engine/core/ilocalcallmanager.h"
#include "headlessphone.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/loopbackudpsocket.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/tsharkcapture.h"
#include "toneanalysis.h"

namespace {

using namespace std::chrono_literals;
using mdl::ILocalCallChannel;

// The entity attribute by which a recording server's conference state names the conference.
constexpr const char* kConference = R"(entity="sip:conf-7@[local_ip]:[local_port];transport=tcp")";
// A far end at the recording server itself, whose leg there rings when a call replaces it.
constexpr const char* kRingingFarEnd =
    R"(<user entity="sip:far@lab.test" state="full"><endpoint )"
    R"(entity="sip:far@[local_ip]:[local_port];transport=tcp"><status>connected</status>)"
    R"(<call-info><sip><call-id>far-leg</call-id><from-tag>far-tag</from-tag>)"
    R"(<to-tag>focus-tag</to-tag></sip></call-info></endpoint></user>)";
// Another user in a conference beside the caller.
constexpr const char* kBobInConference =
    R"(<user entity="sip:bob@lab.test" state="full"><endpoint entity="sip:bob@lab.test">)"
    R"(<status>connected</status></endpoint></user>)";
constexpr double kCallerTone = 600;
constexpr double kFarEngineTone = 440;
constexpr double kCarolTone = 880;
constexpr double kHeardToneRms = 0.5 * 10000 / 1.41421356;

class RecordingLabTest : public ::testing::Test {
protected:
    // A SIPp peer playing `scenario` (with its "@NAME@"s filled in) until `timeout`, every
    // message it sends and receives traced; the SIP address of `user` there.
    std::string startPeer(const std::string& scenario, const std::string& user,
                          const std::map<std::string, std::string>& fill,
                          const std::vector<std::string>& arguments, std::chrono::seconds timeout) {
        const auto filled = dir.Path() / scenario;
        testsupport::WriteFilledScenario(std::string(SIPP_SCENARIO_DIR "/") + scenario, fill,
                                         filled);
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        peerMessages = dir.Path() / (scenario + ".messages");
        std::vector<std::string> all = {"-timeout", std::to_string(timeout.count()) + "s",
                                        "-trace_msg", "-message_file", peerMessages.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        peer = testsupport::StartSippServer(filled, dir.Path(), port, all);
        return "sip:" + user + "@127.0.0.1:" + std::to_string(port) + ";transport=tcp";
    }

    // SIPp as the recording conference: its focus answers, reports alice joined and `far` (the
    // far end's leg, or none), then does `after`; `messages` bounds the run.
    std::string startConference(const std::string& far, const std::string& after,
                                const std::string& messages, std::chrono::seconds timeout) {
        return startPeer("recording_conference_uas.xml", "conf",
                         {{"ENTITY", kConference},
                          {"NOTIFIED", "200"},
                          {"JOIN", "joined"},
                          {"FAR", far},
                          {"AFTER", after}},
                         {"-m", messages, "-rtp_echo"}, timeout);
    }
    // Makes `address` alice's conference factory.
    void provisionConferenceFactory(const std::string& address) {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "conferenceFactoryUri": ")" + address + R"("})");
    }

    // What the peer sent and received so far.
    std::string peerTrace() const {
        std::ifstream in(peerMessages);
        std::stringstream read;
        read << in.rdbuf();
        return read.str();
    }
    // True once the peer's trace holds `text`.
    bool peerSaw(const std::string& text) const {
        return peerTrace().find(text) != std::string::npos;
    }

    // baresip as bob, in plain RTP with G.711 as the services' peers speak it.
    void startBob() {
        bob = std::make_unique<e2e::BaresipPhone>(
            registrar, e2e::BaresipPhone::Options{
                           .toneSeconds = 90, .codecModule = "g711.so", .srtpMandatory = false});
    }

    // A call to baresip, connected, with its recording requests' answers in `results` ("start
    // ok", "stop failed", ...).
    std::shared_ptr<ILocalCallChannel> connectedCallToBob(std::vector<std::string>& results) {
        auto call = alice->CallManager().CreateOutgoing(sip::NameAddr(bob->Aor()), true);
        EXPECT_NE(call, nullptr);
        if (!call) return call;
        EXPECT_TRUE(
            alice->Await([&] { return call->GetState() == ILocalCallChannel::kConnected; }, 30s))
            << diagnostics();
        resultsConnection =
            call->ConnectRecordingRequestDone([&results](const auto&, bool start, bool ok, int) {
                results.push_back(std::string(start ? "start " : "stop ") + (ok ? "ok" : "failed"));
            });
        return call;
    }

    // The peer's exit code once it ends; the engine answers it meanwhile.
    std::optional<int> awaitPeer() {
        alice->Await([&] { return !peer->IsRunning(); }, 40s);
        return peer->Wait(1s);
    }

    void signIn() {
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    std::string diagnostics() {
        const std::string trace = peerTrace();
        return (bob ? bob->LogTail(20) : std::string()) + "\n" + (peer ? peer->LogTail() : "") +
               "\n" + registrar.Process().LogTail(10) + "\n" +
               trace.substr(trace.size() > 6000 ? trace.size() - 6000 : 0);
    }

    // RTP packets that reached `socket` so far, added to `count`.
    static int receivedRtp(const testsupport::LoopbackUdpSocket& socket, int& count) {
        std::uint8_t packet[1500];
        ssize_t n;
        while ((n = recv(socket.Fd(), packet, sizeof packet, MSG_DONTWAIT)) > 0)
            if (n >= 12 && (packet[0] & 0xC0) == 0x80) ++count;
        return count;
    }

    orlisk::GlibEventLoop loop;
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    std::unique_ptr<e2e::HeadlessPhone> alice = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar, e2e::HeadlessPhone::Options{.toneHz = kCallerTone});
    std::unique_ptr<e2e::BaresipPhone> bob;
    std::unique_ptr<testsupport::ChildProcess> peer;
    std::filesystem::path peerMessages;
    ILocalCallChannel::Connection resultsConnection;
};

// The recording leg of a call to baresip goes to the provisioned recording server through the
// registrar and sends the call's audio there (tshark reads it on the wire as one RTP stream in
// the answered payload type); the server's REFER and its INVITE replacing the leg are refused
// while the leg stays up, and stopping the recording ends the leg alone.
TEST_F(RecordingLabTest, TheRecordingLegCarriesTheAudioToTheServerAndCannotBeMoved) {
    testsupport::LoopbackUdpSocket media;
    const auto capture = dir.Path() / "leg.pcapng";
    const std::string port = std::to_string(media.Port());
    auto tshark = testsupport::StartTsharkCapture(dir.Path(), "udp dst port " + port, capture);
    ASSERT_TRUE(tshark);
    ASSERT_TRUE(testsupport::WaitForTsharkCapture(capture, media.Port()));
    const std::string server = startPeer("recording_server_uas.xml", "recorder",
                                         {{"RTPPORT", std::to_string(media.Port())}}, {}, 90s);
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "recordingUri": ")" + server + R"("})");
    signIn();
    startBob();

    auto call = alice->CallManager().CreateOutgoing(sip::NameAddr(bob->Aor()), true);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(
        alice->Await([&] { return call->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << diagnostics();

    auto* recordings =
        dynamic_cast<mdl::LocalCallManager&>(alice->CallManager()).GetRecordingManager();
    ASSERT_NE(recordings, nullptr);
    ASSERT_TRUE(recordings->IsRecordingAvailable());
    int started = 0;
    int stopped = 0;
    const auto onStarted =
        recordings->ConnectOnRecordingStarted([&](mdl::ICallControl*) { ++started; });
    const auto onStopped =
        recordings->ConnectOnRecordingStopped([&](mdl::ICallControl*) { ++stopped; });
    std::wstring error;
    ASSERT_TRUE(recordings->StartRecording(*call, &error))
        << std::string(error.begin(), error.end());
    ASSERT_TRUE(alice->Await([&] { return started == 1; }, 20s)) << diagnostics();

    int packets = 0;
    EXPECT_TRUE(alice->Await([&] { return receivedRtp(media, packets) >= 50; }, 20s))
        << packets << " packets\n"
        << diagnostics();
    // What reached the server, as tshark decodes it: one stream of PCMU without gaps. tshark
    // writes its file a little behind the socket, so the file is read until it holds them.
    std::set<std::string> streams;
    std::vector<int> sequence;
    std::string output;
    const auto readCapture = [&] {
        const auto fields = testsupport::TsharkFields(capture, {"udp.port==" + port + ",rtp"},
                                                      {"rtp.ssrc", "rtp.p_type", "rtp.seq"});
        output = fields.Succeeded() ? fields.output : fields.errors;
        if (!fields.Succeeded()) return false;
        streams.clear();
        sequence.clear();
        std::istringstream lines(fields.output);
        for (std::string line; std::getline(lines, line);) {
            const auto first = line.find(';');
            const auto second = line.find(';', first + 1);
            if (first == std::string::npos || second == std::string::npos || first == 0) continue;
            streams.insert(line.substr(0, first));
            EXPECT_EQ(line.substr(first + 1, second - first - 1), "0") << line;
            sequence.push_back(std::stoi(line.substr(second + 1)));
        }
        return sequence.size() >= 50u;
    };
    alice->Await(readCapture, 10s);
    EXPECT_EQ(streams.size(), 1u) << output.substr(0, 2000);
    ASSERT_GE(sequence.size(), 50u) << output.substr(0, 2000);
    for (std::size_t i = 1; i < 50; ++i)
        EXPECT_EQ(sequence[i], (sequence[i - 1] + 1) % 65536) << "packet " << i;
    ASSERT_TRUE(alice->Await([&] { return peerSaw("SIP/2.0 603"); }, 20s)) << diagnostics();
    EXPECT_TRUE(peerSaw("SIP/2.0 486")) << diagnostics();
    EXPECT_EQ(stopped, 0) << "the leg stays up";
    EXPECT_EQ(call->GetState(), ILocalCallChannel::kConnected);

    ASSERT_TRUE(recordings->StopRecording(*call));
    ASSERT_TRUE(alice->Await([&] { return stopped == 1; }, 20s)) << diagnostics();
    EXPECT_EQ(awaitPeer(), 0) << diagnostics();
    EXPECT_EQ(call->GetState(), ILocalCallChannel::kConnected) << "the call goes on";
    call->HangupClick();
    EXPECT_TRUE(
        alice->Await([&] { return call->GetState() == ILocalCallChannel::kTerminated; }, 10s))
        << diagnostics();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 1);
}

// A call to baresip, whose session says nothing of recording, is recorded by moving it into a
// recorded conference at the provisioned conference factory: the engine calls the factory,
// learns the conference from its state, refers baresip there (baresip follows) and switches
// recording on by INFO on its own leg. The call keeps its identity and its duration throughout.
TEST_F(RecordingLabTest, RecordingMovesTheCallIntoTheServersConferenceAndKeepsItsIdentity) {
    provisionConferenceFactory(startConference("", "unsubscribed", "3", 120s));
    signIn();
    startBob();
    std::vector<std::string> results;
    auto call = connectedCallToBob(results);
    ASSERT_EQ(call->GetState(), ILocalCallChannel::kConnected);
    EXPECT_EQ(call->GetRecordingAvailability(), 0);
    alice->Talk(2s);
    const std::wstring name = call->GetName();
    const std::wstring farEnd = call->GetCallId();
    const auto remote = call->GetRemoteNameAddr().uri();
    const auto before = call->GetDuration();

    call->SetRecording(true);
    ASSERT_TRUE(alice->Await([&] { return !results.empty(); }, 40s)) << diagnostics();
    EXPECT_EQ(results, std::vector<std::string>{"start ok"}) << diagnostics();
    EXPECT_EQ(call->GetRecordingState(), 3);
    EXPECT_TRUE(peerSaw("Record: on")) << diagnostics();
    EXPECT_TRUE(peerSaw("INVITE sip:conf-7@")) << "baresip followed the REFER\n" << diagnostics();
    EXPECT_NE(call->GetCallId(), farEnd) << "the conference leg carries the call";
    EXPECT_EQ(call->GetName(), name);
    EXPECT_EQ(call->GetRemoteNameAddr().uri(), remote);
    EXPECT_EQ(call->GetState(), ILocalCallChannel::kConnected);
    alice->Talk(2s);
    EXPECT_GE(call->GetDuration(), before + boost::posix_time::seconds(2));

    call->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return call->IsTerminated(); }, 20s)) << diagnostics();
    ASSERT_TRUE(bob->Command("hangup"));
    EXPECT_EQ(awaitPeer(), 0) << diagnostics();
}

// Hanging up while the recording stops ends the call at once: the call picking the far end
// out of the conference still rings and is cancelled, the recording call ends, and the stop is
// reported neither done nor failed.
TEST_F(RecordingLabTest, HangingUpWhileTheRecordingStopsEndsTheCall) {
    provisionConferenceFactory(startConference(kRingingFarEnd, "unsubscribed", "4", 120s));
    signIn();
    startBob();
    std::vector<std::string> results;
    auto call = connectedCallToBob(results);
    ASSERT_EQ(call->GetState(), ILocalCallChannel::kConnected);
    call->SetRecording(true);
    ASSERT_TRUE(alice->Await([&] { return !results.empty(); }, 40s)) << diagnostics();
    ASSERT_EQ(results, std::vector<std::string>{"start ok"}) << diagnostics();

    call->SetRecording(false);
    ASSERT_TRUE(alice->Await([&] { return peerSaw("SIP/2.0 180 Ringing"); }, 20s)) << diagnostics();
    // The tags as the far end knows its leg: its own is the to-tag.
    EXPECT_TRUE(peerSaw("to-tag=far-tag")) << diagnostics();
    EXPECT_TRUE(peerSaw("from-tag=focus-tag")) << diagnostics();
    EXPECT_EQ(call->GetState(), ILocalCallChannel::kConnected);
    EXPECT_EQ(call->GetRecordingState(), 1) << "stopping";

    call->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return call->IsTerminated(); }, 20s)) << diagnostics();
    EXPECT_TRUE(alice->Await([&] { return peerSaw("CANCEL sip:far@"); }, 20s)) << diagnostics();
    ASSERT_TRUE(bob->Command("hangup"));
    EXPECT_EQ(awaitPeer(), 0) << diagnostics();
    EXPECT_EQ(results, std::vector<std::string>{"start ok"});
}

// Stopping the recording of a call with a second engine picks it back out of the conference:
// the new call replaces its leg there (the far engine matches the Replaces against that leg
// and ends it), the recording call ends, and the two hear each other again on the new call.
TEST_F(RecordingLabTest, StoppingPicksTheFarEngineBackAndBothHearEachOther) {
    provisionConferenceFactory(startConference("", "followjoin", "3", 120s));
    signIn();
    e2e::HeadlessPhone far(loop, lab, registrar,
                           e2e::HeadlessPhone::Options{
                               .user = "bob", .password = "bob-secret", .toneHz = kFarEngineTone});
    std::string why;
    ASSERT_TRUE(far.SignIn(why)) << why;

    // Both recordings start after this: their times are at most the time since.
    const auto began = std::chrono::steady_clock::now();
    auto call =
        alice->CallManager().CreateOutgoing(sip::NameAddr("sip:bob@" + registrar.Domain()), true);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(alice->Await([&] { return far.Incoming() != nullptr; }, 20s)) << diagnostics();
    auto atFar = far.Incoming();
    ASSERT_TRUE(
        alice->Await([&] { return atFar->GetState() == ILocalCallChannel::kRinging; }, 20s));
    atFar->Answer();
    ASSERT_TRUE(
        alice->Await([&] { return call->GetState() == ILocalCallChannel::kConnected; }, 20s))
        << diagnostics();
    std::vector<std::string> results;
    resultsConnection =
        call->ConnectRecordingRequestDone([&results](const auto&, bool start, bool ok, int) {
            results.push_back(std::string(start ? "start " : "stop ") + (ok ? "ok" : "failed"));
        });

    call->SetRecording(true);
    ASSERT_TRUE(alice->Await([&] { return !results.empty(); }, 40s)) << diagnostics();
    ASSERT_EQ(results, std::vector<std::string>{"start ok"}) << diagnostics();
    // The server reports the far engine's leg once it joined.
    ASSERT_TRUE(alice->Await([&] { return peerSaw("version=\"2\""); }, 20s)) << diagnostics();
    alice->Talk(2s);
    const std::wstring name = call->GetName();

    call->SetRecording(false);
    ASSERT_TRUE(alice->Await([&] { return results.size() == 2; }, 40s)) << diagnostics();
    EXPECT_EQ(results.back(), "stop ok") << diagnostics();
    const double pickedUp =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(call->GetRecordingState(), 0);
    EXPECT_EQ(call->GetState(), ILocalCallChannel::kConnected);
    EXPECT_EQ(call->GetName(), name);
    // The far engine's call goes on, now with alice, and its conference leg has ended.
    EXPECT_EQ(far.CallManager().GetCallsCount(), 1u);
    EXPECT_EQ(atFar->GetState(), ILocalCallChannel::kConnected);
    alice->Talk(7s);

    call->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return call->IsTerminated() && atFar->IsTerminated(); }, 20s))
        << diagnostics();
    EXPECT_EQ(awaitPeer(), 0) << diagnostics();
    resultsConnection.reset();
    call.reset();
    atFar.reset();
    ASSERT_TRUE(alice->EndAudio());
    ASSERT_TRUE(far.EndAudio());
    const auto heard =
        voetest::BestSecondOfWav(alice->Recording(), kFarEngineTone, pickedUp + 1, pickedUp + 7);
    EXPECT_GT(heard.toneRms, kHeardToneRms) << "alice did not hear the far engine";
    const auto theirs =
        voetest::BestSecondOfWav(far.Recording(), kCallerTone, pickedUp + 1, pickedUp + 7);
    EXPECT_GT(theirs.toneRms, kHeardToneRms) << "the far engine did not hear alice";
}

// A call placed into a recording conference (its address marked "ad-hoc-conf-id") is its own
// recording call: once the conference reports the caller with one other user, recording is
// switched on by INFO on the call itself.
TEST_F(RecordingLabTest, ACallIntoARecordingConferenceRecordsItself) {
    const std::string conference = startConference(kBobInConference, "unsubscribed", "2", 90s);
    signIn();
    auto call = alice->CallManager().CreateOutgoing(
        sip::NameAddr("<" + conference + ";ad-hoc-conf-id=4711>"), true);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(
        alice->Await([&] { return call->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << diagnostics();
    ASSERT_TRUE(alice->Await([&] { return peerSaw("Record: on"); }, 20s)) << diagnostics();
    EXPECT_TRUE(alice->Await([&] { return call->GetRecordingState() == 3; }, 10s))
        << call->GetRecordingState();

    call->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return call->IsTerminated(); }, 20s)) << diagnostics();
    EXPECT_EQ(awaitPeer(), 0) << diagnostics();
}

// The meet with two baresips: the engine calls the provisioned conference factory, subscribes to
// the conference its focus names and refers each call there as "<focus>;control"; each baresip
// follows, and the meet follows who comes and goes. The focus echoes the engine's own tone over
// the leg; the leg holds, resumes and records, and hanging up all while the others go on parks
// the leg: it is referred to the park server and then ended, and the remaining party stays.
TEST_F(RecordingLabTest, TheMeetTakesTwoBaresipsInAndParksItsLegForTheOthers) {
    const std::string focus =
        startPeer("meet_lab_focus_uas.xml", "meet", {}, {"-m", "4", "-rtp_echo"}, 150s);
    provisionConferenceFactory(focus);
    signIn();
    startBob();
    e2e::BaresipPhone carol(registrar, e2e::BaresipPhone::Options{.user = "carol",
                                                                  .password = "carol-secret",
                                                                  .toneHz = kCarolTone,
                                                                  .toneSeconds = 90,
                                                                  .codecModule = "g711.so",
                                                                  .srtpMandatory = false});
    const auto connected = [&](const std::shared_ptr<ILocalCallChannel>& call) {
        return call &&
               alice->Await([&] { return call->GetState() == ILocalCallChannel::kConnected; }, 30s);
    };
    // alice's recording starts after this: its times are at most the time since.
    const auto began = std::chrono::steady_clock::now();
    auto toBob = alice->CallManager().CreateOutgoing(sip::NameAddr(bob->Aor()), true);
    ASSERT_TRUE(connected(toBob)) << diagnostics();
    auto toCarol = alice->CallManager().CreateOutgoing(sip::NameAddr(carol.Aor()), true);
    ASSERT_TRUE(connected(toCarol)) << diagnostics() << carol.LogTail(20);

    const auto meet = alice->CallManager().GetAdHocConfChannel();
    ASSERT_NE(meet, nullptr);
    ASSERT_TRUE(meet->IsAvailable());
    // Each change of the conference's users as "+user" and "-user", in order.
    std::vector<std::string> changes;
    const auto onUsers = meet->ConnectOnParticipantsChanged(
        [&](const auto&, const auto& added, const auto& removed, const auto&) {
            for (const auto& user : added)
                changes.push_back("+" + std::string(user.entity.begin(), user.entity.end()));
            for (const auto& user : removed)
                changes.push_back("-" + std::string(user.entity.begin(), user.entity.end()));
        });
    const auto joined = [&](const std::string& user) {
        return alice->Await(
            [&] { return std::find(changes.begin(), changes.end(), "+" + user) != changes.end(); },
            30s);
    };
    const std::string bobUri = "sip:bob@" + registrar.Domain();
    const std::string carolUri = "sip:carol@" + registrar.Domain();

    ASSERT_TRUE(meet->CanAddParticipant(toBob));
    meet->AddParticipant(toBob);
    ASSERT_TRUE(joined(bobUri)) << testing::PrintToString(changes) << diagnostics();
    // Moved in, the call with bob is over here.
    ASSERT_TRUE(alice->Await([&] { return toBob->IsTerminated(); }, 20s)) << diagnostics();
    ASSERT_TRUE(meet->CanAddParticipant(toCarol));
    meet->AddParticipant(toCarol);
    ASSERT_TRUE(joined(carolUri)) << testing::PrintToString(changes) << diagnostics();
    ASSERT_TRUE(alice->Await([&] { return toCarol->IsTerminated(); }, 20s)) << diagnostics();
    EXPECT_EQ(changes, (std::vector<std::string>{"+sip:alice@" + registrar.Domain(), "+" + bobUri,
                                                 "+" + carolUri}));
    EXPECT_EQ(meet->GetParticipantCount(), 3);
    EXPECT_TRUE(peerSaw("INVITE sip:meet@")) << diagnostics();
    EXPECT_TRUE(peerSaw("SUBSCRIBE sip:meet-1@")) << diagnostics();
    EXPECT_TRUE(bob->LogHas(";control")) << bob->LogTail(40);
    EXPECT_TRUE(carol.LogHas(";control")) << carol.LogTail(40);
    alice->Talk(3s);
    const double talked =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // bob leaves; carol stays.
    ASSERT_TRUE(bob->Command("hangup"));
    ASSERT_TRUE(alice->Await([&] { return changes.back() == "-" + bobUri; }, 20s))
        << testing::PrintToString(changes) << diagnostics();
    EXPECT_EQ(meet->GetParticipantCount(), 2);

    ASSERT_TRUE(meet->CanHold());
    meet->Hold();
    ASSERT_TRUE(alice->Await([&] { return meet->GetState() == ILocalCallChannel::kOnHold; }, 20s))
        << meet->GetState() << diagnostics();
    ASSERT_TRUE(meet->CanResume());
    meet->Resume();
    ASSERT_TRUE(
        alice->Await([&] { return meet->GetState() == ILocalCallChannel::kConnected; }, 20s))
        << meet->GetState() << diagnostics();
    meet->SetRecording(true);
    ASSERT_TRUE(alice->Await(
        [&] { return meet->GetRecordingState() == mdl::adhocconf::IAdHocConfChannel::kOn; }, 20s))
        << meet->GetRecordingState() << diagnostics();
    EXPECT_TRUE(peerSaw("Record: on")) << diagnostics();

    // Hang up all, the others going on: the leg is parked, then ended.
    bool ended = false;
    const auto onEnd = meet->ConnectOnDisconnected([&](const auto&) { ended = true; });
    meet->Disconnect(true);
    ASSERT_TRUE(alice->Await([&] { return ended && !meet->IsActive(); }, 30s)) << diagnostics();
    EXPECT_TRUE(peerSaw("REFER sip:meet-1@")) << diagnostics();
    EXPECT_TRUE(peerSaw("SIP/2.0 202 Accepted")) << diagnostics();
    EXPECT_TRUE(peerSaw("Expires: 0")) << "the subscription ended\n" << diagnostics();
    // The focus ends once carol has left: she stays until she hangs up.
    alice->Talk(1s);
    EXPECT_TRUE(peer->IsRunning()) << diagnostics();
    ASSERT_TRUE(carol.Command("hangup"));
    EXPECT_EQ(awaitPeer(), 0) << diagnostics();

    toBob.reset();
    toCarol.reset();
    ASSERT_TRUE(alice->Await([&] { return alice->EndAudio(); }, 20s));
    // Neither baresip sends alice's tone: only the focus's echo brings it back to her.
    const auto echoed = voetest::BestSecondOfWav(alice->Recording(), kCallerTone, 0, talked);
    EXPECT_GT(echoed.toneRms, kHeardToneRms) << "alice did not hear her tone over the leg";
}

struct MoveFailure {
    const char* name;
    const char* scenario;
    std::map<std::string, std::string> fill;
    std::vector<std::string> arguments;
    ILocalCallChannel::State after;  // the call's state once the start has failed
};

class RecordingMoveFailureTest : public RecordingLabTest,
                                 public ::testing::WithParamInterface<MoveFailure> {};

// Each way the move into the recorded conference can fail: the recording call ends (the server
// sees it go), the start is reported failed, and the call goes on with baresip, resumed where
// the failed transfer left it held.
TEST_P(RecordingMoveFailureTest, TheCallGoesOnAsItWasAndTheStartIsReportedFailed) {
    const MoveFailure& failure = GetParam();
    provisionConferenceFactory(
        startPeer(failure.scenario, "conf", failure.fill, failure.arguments, 150s));
    signIn();
    startBob();
    std::vector<std::string> results;
    auto call = connectedCallToBob(results);
    ASSERT_EQ(call->GetState(), ILocalCallChannel::kConnected);
    const std::wstring farEnd = call->GetCallId();

    call->SetRecording(true);
    ASSERT_TRUE(alice->Await([&] { return !results.empty(); }, 60s)) << diagnostics();
    EXPECT_EQ(results, std::vector<std::string>{"start failed"});
    EXPECT_EQ(call->GetRecordingState(), 0);
    EXPECT_EQ(awaitPeer(), 0) << diagnostics();
    // A call left held may still be on its way there.
    EXPECT_TRUE(alice->Await([&] { return call->GetState() == failure.after; }, 10s))
        << call->GetState() << "\n"
        << diagnostics();
    EXPECT_EQ(call->GetCallId(), farEnd);
    if (failure.after == ILocalCallChannel::kOnHold) call->ResumeClick();
    EXPECT_TRUE(
        alice->Await([&] { return call->GetState() == ILocalCallChannel::kConnected; }, 10s))
        << diagnostics();

    call->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return call->IsTerminated(); }, 20s)) << diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    EachFailure, RecordingMoveFailureTest,
    ::testing::Values(
        MoveFailure{"FactoryRefused", "invite_busy_uas.xml", {}, {}, ILocalCallChannel::kConnected},
        // The engine refuses the state (400) and gives the server up after its limit.
        MoveFailure{"NoConferenceNamed",
                    "recording_conference_uas.xml",
                    {{"ENTITY", ""},
                     {"NOTIFIED", "400"},
                     {"JOIN", "joined"},
                     {"FAR", ""},
                     {"AFTER", "unsubscribed"}},
                    {"-m", "2"},
                    ILocalCallChannel::kConnected},
        MoveFailure{"TransferRefused",
                    "recording_conference_uas.xml",
                    {{"ENTITY", kConference},
                     {"NOTIFIED", "200"},
                     {"JOIN", "refused"},
                     {"FAR", ""},
                     {"AFTER", "unsubscribed"}},
                    {"-m", "3"},
                    // A transfer the far end could not carry out leaves the call held.
                    ILocalCallChannel::kOnHold}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
