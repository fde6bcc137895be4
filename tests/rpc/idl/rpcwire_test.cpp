// The wire contract of the local RPC API, byte for byte, through our multiplexed processor and
// the generated processors, with python3-thrift as the peer: raw frames written and read by the
// peer's socket, and the peer's own generated clients calling every method of our stub handlers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "loopbackrpcserver.h"
#include "orliskutils/logging.h"
#include "rpc/idl/CallLifecycleEvents.h"
#include "rpc/idl/thriftdiagnostics.h"
#include "rpcpeer.h"
#include "stubhandlers.h"
#include "support/runcommand.h"
#include "support/tempdir.h"

namespace rpctest {
namespace {

// Big-endian, as Thrift's binary protocol writes integers: 0x24 becomes the bytes 00 00 00 24.
std::string I32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}
// A string is its byte count followed by its bytes, with no terminator: "c1" becomes 00 00 00 02
// 63 31.
std::string Str(const std::string& text) {
    return I32(static_cast<std::uint32_t>(text.size())) + text;
}
// The length in front of a frame counts the payload only, not its own four bytes.
std::string Frame(const std::string& payload) {
    return I32(static_cast<std::uint32_t>(payload.size())) + payload;
}
// A strict message: version word with `type`, name, sequence id, then `body`.
std::string Message(std::uint32_t type, const std::string& name, std::uint32_t seqid,
                    const std::string& body) {
    // The high half of the first word is the protocol version, the low byte the message type: 1 is
    // a call, 2 a reply, 3 an exception and 4 a oneway call. A reply to sequence id 0 thus starts
    // with 80010002.
    return I32(0x80010000u | type) + Str(name) + I32(seqid) + body;
}
// The body of an exception answer of `type` with `text`.
std::string ApplicationError(const std::string& text, std::uint32_t type) {
    // Each field is a type byte and a two-byte id: 0b 0001 is string field 1, the text, and 08
    // 0002 is 32-bit integer field 2, the exception type. A zero byte ends the struct. The
    // explicit length 3 is needed because the literals contain zero bytes, at which a plain
    // conversion would stop.
    return std::string("\x0b\x00\x01", 3) + Str(text) + std::string("\x08\x00\x02", 3) + I32(type) +
           std::string(1, '\0');
}

// The stop byte that ends a struct; alone it is an empty struct, the body of a call without
// arguments. It has to stay above kMinVersionCall, which uses it during static initialization.
const std::string kStop(1, '\0');
// Doubles as a liveness check: sent after another frame, its normal answer proves that the
// connection survived that frame.
const std::string kMinVersionCall = Hex(Frame(Message(1, "RpcEngine:getMinApiVersion", 0, kStop)));
// The engine's answer to getMinApiVersion, written out as the contract shows it.
const std::string kMinVersionAnswer =
    "00000024"
    "80010002"
    "00000010" +
    Hex("getMinApiVersion") +
    "00000000"
    "080000"
    "00000001"
    "00";

// server_ is declared last and so destroyed first; its destructor joins the serving thread while
// the processor and the log still exist.
class RpcWireTest : public ::testing::Test {
protected:
    RpcWireTest() {
        processor_->registerProcessor("RpcEngine",
                                      std::make_shared<varno::remoting::priv::RpcEngineProcessor>(
                                          std::make_shared<StubRpcEngine>(log_)));
        processor_->registerProcessor("CallService",
                                      std::make_shared<varno::remoting::CallServiceProcessor>(
                                          std::make_shared<StubCallService>(log_)));
        // One object handles both event services, so their events land in the same log.
        auto events = std::make_shared<RecordingEvents>(log_);
        processor_->registerProcessor(
            "CallStateEvents", std::make_shared<varno::remoting::CallStateEventsProcessor>(events));
        processor_->registerProcessor(
            "EngineEvents", std::make_shared<varno::remoting::EngineEventsProcessor>(events));
        // Started only after the services are registered, so no request can meet a half-filled
        // processor. The constructor returns once the port accepts connections.
        server_ = std::make_unique<LoopbackRpcServer>(processor_);
    }

    // Sends each frame (hex) on one connection and returns what came back for each: the answer
    // frame in hex, "EOF" or "SILENT".
    std::vector<std::string> Exchange(const std::vector<std::string>& frames) {
        // One frame a line; the peer prints one line for each in return, so answers can be matched
        // with requests by position.
        std::string input;
        for (const auto& frame : frames) input += frame + "\n";
        const auto result = testsupport::RunCommand(
            RpcPeerCommand("raw", {std::to_string(server_->Port())}), {.input = input});
        // Not fatal: the lines that did come back are still returned, and the caller's comparison
        // shows how far the exchange got.
        EXPECT_TRUE(result.Succeeded()) << result.errors;
        std::vector<std::string> answers;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) answers.push_back(line);
        return answers;
    }

    CallLog log_;
    std::shared_ptr<rpc::MultiplexedProcessor> processor_ =
        std::make_shared<rpc::MultiplexedProcessor>();
    std::unique_ptr<LoopbackRpcServer> server_;
};

// A request script with the exact result expected for each step; "EOF" is the connection closed by
// the server, "SILENT" a frame that got no answer.
struct GoldenCase {
    const char* name;
    std::vector<std::string> requests;  // hex frames, sent in order on one connection
    std::vector<std::string> answers;   // hex frames, "EOF" or "SILENT"
};

std::vector<GoldenCase> GoldenCases() {
    // A known service with an unknown method: the answer carries the bare method name and
    // exception type 1. The text is 31 bytes, hence 0000001f, and the whole payload is 66 bytes,
    // hence 00000042.
    const std::string getCallsText = "Invalid method name: 'getCalls'";
    // Here the failure comes before a service is chosen, so the answer repeats the full name
    // "Phone:start" and has type 7.
    const std::string unknownService = "TMultiplexedProcessor: Unknown service: Phone";
    // Sent for a frame of type 2, a reply, which a server has no use for. The full name comes back
    // here as well.
    const std::string unexpectedType = "TMultiplexedProcessor: Unexpected message type";
    const std::string startBody = Hex(kStop);
    // A name must split into exactly two non-empty pieces. "start" and "RpcEngine:start:x" close
    // the connection, while "RpcEngine::start" loses its empty piece and reaches start, which
    // refuses the empty arguments. The old form has no version word: name length, name, a type
    // byte and sequence id make 4 + 26 + 1 + 4 bytes, and the stop byte brings it to 36, or 0x24.
    // The two refused frames are bare length words: 0x00100001 is one byte over 1 MiB, and
    // ffffffff reads as -1.
    return {
        {"MinApiVersion", {kMinVersionCall}, {kMinVersionAnswer}},
        {"MethodOfAnotherService",
         {Hex(Frame(Message(1, "RpcEngine:getCalls", 0, kStop))), kMinVersionCall},
         {"00000042"
          "80010003"
          "00000008" +
              Hex("getCalls") +
              "00000000"
              "0b0001"
              "0000001f" +
              Hex(getCallsText) +
              "080002"
              "00000001"
              "00",
          kMinVersionAnswer}},
        {"UnknownService",
         {Hex(Frame(Message(1, "Phone:start", 0, kStop))), kMinVersionCall},
         {Hex(Frame(Message(3, "Phone:start", 0, ApplicationError(unknownService, 7)))),
          kMinVersionAnswer}},
        {"UnexpectedMessageType",
         {Hex(Frame(Message(2, "RpcEngine:getMinApiVersion", 0, kStop))), kMinVersionCall},
         {Hex(Frame(
              Message(3, "RpcEngine:getMinApiVersion", 0, ApplicationError(unexpectedType, 7)))),
          kMinVersionAnswer}},
        {"OnePieceNameCloses", {Hex(Frame(Message(1, "start", 0, kStop)))}, {"EOF"}},
        {"ThreePieceNameCloses", {Hex(Frame(Message(1, "RpcEngine:start:x", 0, kStop)))}, {"EOF"}},
        {"EmptyPieceIsDropped",
         {Hex(Frame(Message(1, "RpcEngine::start", 0, kStop)))},
         {Hex(Frame(Message(3, "start", 0, ApplicationError("Invalid API version", 0))))}},
        {"OldFormWithoutVersionWord",
         {"00000024"
          "0000001a" +
          Hex("RpcEngine:getMinApiVersion") +
          "01"
          "00000000"
          "00"},
         {kMinVersionAnswer}},
        {"SequenceIdEchoed",
         {Hex(Frame(Message(1, "RpcEngine:getMinApiVersion", 7, kStop)))},
         {"00000024"
          "80010002"
          "00000010" +
          Hex("getMinApiVersion") +
          "00000007"
          "080000"
          "00000001"
          "00"}},
        {"HandlerFailureKeepsConnection",
         {Hex(Frame(Message(1, "CallService:getCallState", 0, kStop))), kMinVersionCall},
         {Hex(Frame(Message(3, "getCallState", 0,
                            ApplicationError("Failed to locate the call channel with id: ", 0)))),
          kMinVersionAnswer}},
        {"BadVersionIsNotAnswered",
         {Hex(Frame(I32(0x80020001u) + Str("RpcEngine:getMinApiVersion") + I32(0) + kStop))},
         {"EOF"}},
        {"OversizedFrameIsRefused", {"00100001"}, {"EOF"}},
        {"NegativeFrameIsRefused", {"ffffffff"}, {"EOF"}},
        // Oneway events: nothing is ever written back, and the connection goes on.
        {"OnBusyEvent",
         {"0000002c"
          "80010004"
          "00000016" +
              Hex("CallStateEvents:onBusy") +
              "00000000"
              "0b0001"
              "00000002" +
              Hex("c1") + "00",
          "00000025"
          "80010004"
          "00000018" +
              Hex("EngineEvents:onSigningIn") +
              "00000000"
              "00",
          kMinVersionCall},
         {"SILENT", "SILENT", kMinVersionAnswer}},
    };
}

TEST_F(RpcWireTest, GoldenFramesMatchByteForByte) {
    for (const auto& golden : GoldenCases()) {
        SCOPED_TRACE(golden.name);
        // Each case has a connection of its own but shares the server, so a case that ends in
        // "EOF" must leave the server able to serve the next one.
        EXPECT_EQ(Exchange(golden.requests), golden.answers);
    }
}

TEST_F(RpcWireTest, OnewayEventsReachTheHandlerInOrderAndAThrowingHandlerStopsNothing) {
    // The payload is 46 bytes, 0x2e: 4 for the version word, 4 + 22 for the name, 4 for the
    // sequence id, 3 + 4 + 4 for the argument and 1 for the stop.
    const std::string busy =
        "0000002e"
        "80010004"
        "00000016" +
        Hex("CallStateEvents:onBusy") +
        "00000000"
        "0b0001"
        "00000004" +
        Hex("boom") + "00";
    // The state travels as a plain 32-bit integer in field 2, so 42 arrives as the number 42.
    const std::string changed =
        Hex(Frame(Message(4, "CallStateEvents:onCallStateChanged", 0,
                          std::string("\x0b\x00\x01", 3) + Str("c1") +
                              std::string("\x08\x00\x02", 3) + I32(42) + kStop)));
    EXPECT_EQ(Exchange({busy, changed, kMinVersionCall}),
              (std::vector<std::string>{"SILENT", "SILENT", kMinVersionAnswer}));
    // No wait is needed: the threaded server works through a connection's messages in order, so
    // both events had been handled by the time the last call was answered.
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"onBusy boom", "onCallStateChanged c1 42"}));
}

TEST_F(RpcWireTest, FrameOfExactlyTheLimitIsServed) {
    // setProductName with a name that fills the frame to 1 MiB.
    const std::string header = Message(1, "RpcEngine:setProductName", 0, "");
    // What remains of 1048576 bytes after the 36-byte header, the argument's 3-byte field header,
    // its 4-byte length and the stop byte: 1048532. The limit applies to the payload, without the
    // frame's own length word. One byte more would be the refused 0x00100001 of the golden cases.
    const std::size_t nameSize = (1u << 20) - header.size() - 3 - 4 - 1;
    const std::string body =
        std::string("\x0b\x00\x01", 3) + Str(std::string(nameSize, 'n')) + kStop;
    const std::string answer = Hex(Frame(Message(2, "setProductName", 0, kStop)));
    testsupport::TempDir folder;
    const auto file = folder.Path() / "frame.hex";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // peer is told to read it. In hex the frame takes over 2 MiB, which is why it goes by file and
    // not as an input line.
    std::ofstream(file) << Hex(Frame(header + body));
    EXPECT_EQ(Exchange({"@" + file.string()}), std::vector<std::string>{answer});
    // The stub logs the length of the name, not the name, which keeps this line short.
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"setProductName " + std::to_string(nameSize)});
}

// The peak of this process's resident memory, in kB, since the last ResetPeakMemory.
long PeakMemoryKb() {
    // The kernel keeps the peak in the VmHWM line. substr(6) drops the label, and stol skips the
    // blanks before the number and stops at the unit after it. Without such a line the result is
    // 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Writing 5 to clear_refs makes Linux set the peak back to the current resident size. Without it,
// an earlier and higher peak would hide the growth being measured.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A few bytes that declare a string of nearly 2 GiB: the server, in this process, closes the
// connection without setting memory aside for it.
TEST_F(RpcWireTest, AStringLongerThanItsFrameClosesTheConnectionBeforeAnyAllocation) {
    // 2147483632, still positive as a signed 32-bit number, so a check for negative lengths alone
    // does not catch it.
    const std::string huge = I32(0x7ffffff0u);
    // The same length is put in each place where a string is read: the name in the old form, the
    // name in the strict form, and an argument that the generated processor reads after the
    // service has been chosen.
    const struct {
        const char* name;
        std::string frame;
    } cases[] = {
        // The 15 bytes of an old-form message whose name is declared that long.
        {"old-form name", Frame(huge + "RpcEngi")},
        {"strict name", Frame(I32(0x80010001u) + huge + "RpcEngine:start")},
        {"argument", Frame(Message(1, "RpcEngine:setProductName", 0,
                                   std::string("\x0b\x00\x01", 3) + huge + "name"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPeakMemory();
        const long before = PeakMemoryKb();
        EXPECT_EQ(Exchange({Hex(c.frame)}), std::vector<std::string>{"EOF"});
        // 64 MiB leaves room for the ordinary work of the test and the server, yet is far below
        // the nearly 2 GiB declared.
        EXPECT_LT(PeakMemoryKb() - before, 64 * 1024);
    }
    // The server outlives the three closed connections, and the empty log shows that no handler
    // was called with a truncated name.
    EXPECT_EQ(Exchange({kMinVersionCall}), std::vector<std::string>{kMinVersionAnswer});
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{});
}

TEST_F(RpcWireTest, ThriftDiagnosticsGoToTheThriftLogChannel) {
    testsupport::TempDir logs;
    auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(logs.Path().wstring(), L"rpc");
    // Must come before the exchange: the unknown service below is what makes Thrift emit its
    // diagnostic.
    rpc::RouteThriftDiagnostics();
    Exchange({Hex(Frame(Message(1, "Phone:start", 0, kStop)))});
    // Closed before the files are read back, so that the test does not read a log that is still
    // being written.
    logging->Close();
    std::string text;
    // Reads every file in the folder, as the test does not depend on how the log file is named.
    for (const auto& file : std::filesystem::directory_iterator(logs.Path())) {
        std::ifstream in(file.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(text.find("|thrift|"), std::string::npos) << text;
    // The log gets the longer text with the hint about registerProcessor; the peer's answer in the
    // golden cases ends after "Phone".
    EXPECT_NE(text.find("TMultiplexedProcessor: Unknown service: Phone. Did you forget to call "
                        "registerProcessor()?"),
              std::string::npos)
        << text;
}

TEST_F(RpcWireTest, PythonClientsCallEveryMethodOfOurHandlers) {
    const auto result =
        testsupport::RunCommand(RpcPeerCommand("client", {std::to_string(server_->Port())}));
    ASSERT_TRUE(result.Succeeded()) << result.errors;
    // One line a call: the result as JSON, null for a method that returns nothing, or "!type:text"
    // for an exception. The start time, 5000000000, does not fit in 32 bits, so it checks that the
    // value crosses the wire as a 64-bit one. The escaped name checks text outside ASCII.
    EXPECT_EQ(result.output,
              "getMinApiVersion=1\n"
              "getMaxApiVersion=1\n"
              "start=null\n"
              "startRefused!0:Invalid API version\n"
              "setProductName=null\n"
              "openTcpEventChannel=null\n"
              "openIpcEventChannel=null\n"
              "closeEventChannel=null\n"
              "getEngineVersion=\"1.12.13\"\n"
              "getRpcServerVersion=\"1.12.13\"\n"
              "isSignedIn=true\n"
              "getCalls=[\"c1\", \"c2\"]\n"
              "getCallState=42\n"
              "getCallStateUnknown!0:Failed to locate the call channel with id: nope\n"
              "getRemotePartyDisplayName=\"Bj\\u00f6rk\"\n"
              "getRemotePartyDisplayNumber=\"+4930123\"\n"
              "getRemotePartyId=\"sip:bjork@example.com\"\n"
              "getDuration=90\n"
              "getStartTime=5000000000\n"
              "isSystemMicMuted=true\n"
              "placeCall=null\nanswerCall=null\ndeclineCall=null\nhangupCall=null\n"
              "holdCall=null\nresumeCall=null\n"
              "transferCallTo=null\n"
              "sendDtmf=true\n"
              "setSystemMicMuted=null\n"
              "playAlertSoundInCall=null\n");
    // Only calls that act leave a line; queries such as getCalls and getDuration do not. The
    // refused start is logged too, with version 2, so the refusal comes from the handler and not
    // from the layers before it.
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                                "start 1 key vendor.example Vendor 1 cid Client",
                                "start 2 key v V 1 c C",
                                "setProductName 7",
                                "openTcpEventChannel 40000",
                                "openIpcEventChannel chan 7",
                                "closeEventChannel",
                                "placeCall c1",
                                "answerCall c1",
                                "declineCall c1",
                                "hangupCall c1",
                                "holdCall c1",
                                "resumeCall c1",
                                "transferCallTo c1 sip:bob@example.com",
                                "sendDtmf c1 11",
                                "setSystemMicMuted true",
                                "playAlertSoundInCall c1 /tmp/a.wav",
                            }));
}

}  // namespace
}  // namespace rpctest
