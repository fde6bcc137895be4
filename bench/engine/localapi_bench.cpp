// The local web API under push load. A headless engine signed in to the lab, its web server on
// loopback and its sound settings on a private PulseAudio server: 20 WebSocket clients
// (boost.beast) take "presence" events that the GUI thread publishes as fast as the slowest
// client takes them, against the same clients on node's `ws` broadcast server fed the same texts
// in the same run. Then the p99 of GET audio info and POST search while the events flow, against
// the same requests with the engine idle.
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/audiomanager.h"
#include "engine/webserver/notificationchannelmanager.h"
#include "enginebench.h"
#include "headlessphone.h"
#include "platform/linux/glibeventloop.h"
#include "platform/localapikey.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/memorysettingsmanager.h"
#include "support/pulseaudioserver.h"
#include "support/tempdir.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Broadcast() counts an event once, when the last of these clients has it, so changing this number
// changes the load behind the rates but not their unit.
constexpr int kClients = 20;
// The texts repeat after 1000, so the larger count goes through the list 20 times and the smaller
// one 5 times.
const std::size_t kEvents = benchrounds::FullOrQuick<std::size_t>(20000, 5000);
// Events a feeder may be ahead of the slowest client: well inside the server's per-client queue
// (256 frames), which would otherwise close a slow client instead of measuring it.
constexpr std::size_t kWindow = 128;
// Pairs of requests in one probe, one GET and one POST each. With 300 samples P99() leaves three
// slower ones above its result, with 100 only one.
const int kProbes = benchrounds::FullOrQuick(300, 100);
// Closing text that makes a client stop reading. The presence texts all begin with a brace, so
// none of them can be taken for it.
constexpr const char* kEnd = "end";

// The pushed texts, the same for both servers: presence documents of lab users.
std::vector<std::string> PresenceTexts() {
    std::vector<std::string> texts;
    static const char* kNotes[] = {"At the desk", "In a meeting", "Reading mail", "Back at 3"};
    // For example i = 7 gives user0007, available 1 (7 % 3), busy (odd), the note "Back at 3" (7 %
    // 4 = 3) and incall false, since only multiples of 5 are in a call.
    for (int i = 0; i < 1000; ++i) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "{\n    \"eventType\": \"presence\",\n    \"id\": \"user%04d@lab.test\",\n"
                      "    \"available\": \"%d\",\n    \"activity\": \"%s\",\n"
                      "    \"note\": \"%s\",\n    \"incall\": \"%s\"\n}\n",
                      i, i % 3, i % 2 ? "busy" : "available", kNotes[i % 4],
                      i % 5 ? "false" : "true");
        texts.emplace_back(text);
    }
    return texts;
}

// One WebSocket client on its own thread, counting the frames it reads until the closing text.
class Listener {
public:
    // The thread's lambda takes port and target by value, because it may still run after the
    // constructor's arguments are gone.
    Listener(std::uint16_t port, const std::string& target)
        : socket_(io_), thread_([this, port, target] { Run(port, target); }) {}
    // The join blocks until the client has read the closing text or failed. The owner therefore
    // has to publish kEnd and let the server deliver it before destroying a listener.
    ~Listener() { thread_.join(); }

    // A client that is already done counts as connected too, so one that finishes early is not
    // taken for one that never arrived.
    bool Connected() const { return state_ == kReading || state_ == kDone; }
    bool Failed() const { return state_ == kFailed; }
    bool Finished() const { return state_ == kDone || state_ == kFailed; }
    std::size_t Received() const { return received_; }
    const std::string& Error() const { return error_; }

private:
    // The state only moves forward: connecting, reading, done, with failed reachable from the
    // first two.
    enum State { kConnecting, kReading, kDone, kFailed };

    void Run(std::uint16_t port, const std::string& target) {
        try {
            socket_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
            socket_.handshake("127.0.0.1:" + std::to_string(port), target);
            // Set only after the WebSocket handshake has succeeded, so AwaitConnected() does not
            // return while a client is still being upgraded.
            state_ = kReading;
            beast::flat_buffer frame;
            for (;;) {
                socket_.read(frame);
                if (beast::buffers_to_string(frame.data()) == kEnd) break;
                // read() appends to the buffer. Without emptying it, the next frame would be
                // joined to this one and the closing text would never compare equal.
                frame.consume(frame.size());
                // The closing text has already left the loop, so the count covers events alone and
                // can be compared directly with kEvents.
                ++received_;
            }
            socket_.close(websocket::close_code::normal);
            state_ = kDone;
        } catch (const std::exception& e) {
            // Stored before the state changes: other threads read the text only after they have
            // seen kFailed, and the atomic state orders the two.
            error_ = e.what();
            state_ = kFailed;
        }
    }

    asio::io_context io_;
    websocket::stream<tcp::socket> socket_;
    // Written by the client's thread and polled by the one that feeds, hence atomic, like the
    // counter below.
    std::atomic<State> state_{kConnecting};
    std::atomic<std::size_t> received_{0};
    std::string error_;
    // Declared last so that it starts only once the socket, state and counter it uses have been
    // constructed.
    std::thread thread_;
};

// The clients are held by pointer because each one's thread keeps its `this`, so a Listener must
// not move when the vector grows.
struct Listeners {
    std::vector<std::unique_ptr<Listener>> all;

    Listeners(std::uint16_t port, const std::string& target) {
        for (int i = 0; i < kClients; ++i) all.push_back(std::make_unique<Listener>(port, target));
    }
    // The smallest count is what every client has received at least, which is what both the window
    // and the final wait are measured by.
    std::size_t Slowest() const {
        std::size_t slowest = std::numeric_limits<std::size_t>::max();
        for (const auto& l : all) slowest = std::min(slowest, l->Received());
        return slowest;
    }
    bool AllConnected() const {
        return std::all_of(all.begin(), all.end(), [](const auto& l) { return l->Connected(); });
    }
    // Gives the error of the first failed client, or an empty string, which callers take to mean
    // that none has failed.
    std::string Failure() const {
        for (const auto& l : all)
            if (l->Failed()) return l->Error();
        return {};
    }
};

// Publishes texts through `publish` while no client is more than the window behind, running
// `idle` between them, until `more` says stop; returns the events published.
std::size_t Feed(const Listeners& listeners, const std::vector<std::string>& texts,
                 const std::function<void(const std::string&)>& publish,
                 const std::function<void()>& idle, const std::function<bool(std::size_t)>& more) {
    std::size_t sent = 0;
    while (more(sent)) {
        // Checked on each turn, because a failed client's count stands still: the window would
        // fill up and the loop would never publish again.
        if (!listeners.Failure().empty())
            throw std::runtime_error("a client failed: " + listeners.Failure());
        // With 200 sent and the slowest at 72 the gap is 128 and nothing goes out; at 73 it is 127
        // and one more does. The subtraction is unsigned, so no client may count frames that were
        // not sent here. The index wraps, so event 1000 is the first text again.
        if (sent - listeners.Slowest() < kWindow) publish(texts[sent++ % texts.size()]);
        idle();
    }
    return sent;
}

// Events per second reaching all the clients: `kEvents` fed, timed until the slowest has them.
double Broadcast(const Listeners& listeners, const std::vector<std::string>& texts,
                 const std::function<void(const std::string&)>& publish,
                 const std::function<void()>& idle) {
    const auto start = Clock::now();
    Feed(listeners, texts, publish, idle, [](std::size_t sent) { return sent < kEvents; });
    // Counted from the start of feeding, so the wait for the last events gets only what the
    // feeding has left of the 120 seconds.
    const auto deadline = start + 120s;
    while (listeners.Slowest() < kEvents && Clock::now() < deadline) idle();
    if (listeners.Slowest() < kEvents) throw std::runtime_error("the clients did not get all");
    // Taken before the closing text goes out, so neither that text nor the closing handshakes are
    // part of the time.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    publish(kEnd);
    // Events are not multiplied by clients: 20000 events that all clients have after 2 s make
    // 10000 per second.
    return static_cast<double>(kEvents) / seconds;
}

// Timed requests to the local API, each on its own connection, as a page makes them.
class Prober {
public:
    // Requests begin as soon as the object exists, on a thread of their own, since the
    // constructing thread has to keep the engine's loop turning meanwhile.
    Prober(std::uint16_t port, std::string key)
        : port_(port), key_(std::move(key)), thread_([this] { Run(); }) {}
    ~Prober() { thread_.join(); }
    bool Done() const { return done_; }
    // Milliseconds of each request; after Done().
    const std::vector<double>& AudioInfo() const { return audio_; }
    const std::vector<double>& Search() const { return search_; }
    const std::string& Error() const { return error_; }

private:
    double Request(http::verb verb, const char* target, const std::string& body) {
        // The clock starts before the connection is made, so the figure covers connecting, sending
        // and reading the whole reply.
        const auto start = Clock::now();
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        http::request<http::string_body> request{verb, target, 11};
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        request.set("X-Dialcraft-Key", key_);
        if (!body.empty()) {
            request.set(http::field::content_type, "application/x-www-form-urlencoded");
            request.body() = body;
            // Sets the Content-Length from the body, so it has to come after the body is assigned.
            request.prepare_payload();
        }
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> reply;
        http::read(stream, buffer, reply);
        // Any other status ends the probing with an error, so that quickly refused requests cannot
        // pass for fast ones.
        if (reply.result() != http::status::ok)
            throw std::runtime_error(std::string(target) + " answered " +
                                     std::to_string(reply.result_int()));
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    void Run() {
        try {
            for (int i = 0; i < kProbes; ++i) {
                // The two kinds alternate, so both are sampled across the same stretch of load.
                audio_.push_back(Request(http::verb::get, "/api/system/audio/info", {}));
                search_.push_back(Request(http::verb::post, "/api/contact/search", "query=ann"));
            }
        } catch (const std::exception& e) {
            error_ = e.what();
        }
        // Set after a failure as well, so those waiting for Done() do not hang. It comes last
        // because the vectors and the error are read without a lock once it is seen.
        done_ = true;
    }

    std::uint16_t port_;
    std::string key_;
    std::vector<double> audio_;
    std::vector<double> search_;
    std::string error_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Takes a copy because it sorts. The result is the nearest rank, not interpolated: 300 values give
// ceil(297) = 297, so index 296. An empty list gives 0.
double P99(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(at, 1) - 1];
}

// Feeding must not begin earlier: a client that joined late would miss events, and its count could
// never reach the total. `idle` runs while waiting, and a failed client ends the wait at once.
void AwaitConnected(const Listeners& listeners, const std::function<void()>& idle) {
    const auto deadline = Clock::now() + 20s;
    while (!listeners.AllConnected() && Clock::now() < deadline) {
        if (!listeners.Failure().empty()) break;
        idle();
    }
    if (!listeners.AllConnected())
        throw std::runtime_error("the clients did not connect: " + listeners.Failure());
}

// The node server's feeder: sends each text to the server, which passes it to every client.
class Feeder {
public:
    explicit Feeder(std::uint16_t port) : socket_(io_) {
        const auto deadline = Clock::now() + 20s;
        for (;;) {
            try {
                socket_.next_layer().connect(
                    tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
                break;
            } catch (const std::exception&) {
                // node is still starting: it listens once its script has run.
                if (Clock::now() > deadline) throw;
                // A failed connect leaves the socket open; closing it lets the next attempt start
                // with a fresh one.
                socket_.next_layer().close();
                std::this_thread::sleep_for(50ms);
            }
        }
        socket_.handshake("127.0.0.1:" + std::to_string(port), "/feed");
    }
    void Send(const std::string& text) { socket_.write(asio::buffer(text)); }

private:
    asio::io_context io_;
    websocket::stream<tcp::socket> socket_;
};

// Failed clients count as finished, so a wait on this ends even if one of them broke off.
bool AllDone(const Listeners& listeners) {
    return std::all_of(listeners.all.begin(), listeners.all.end(),
                       [](const auto& l) { return l->Finished(); });
}

int Run() {
    orlisk::GlibEventLoop loop;
    testsupport::PulseAudioServer pulse;
    enginebench::Lab lab;
    testsupport::TempDir keys;
    auto store = std::make_shared<testsupport::MemorySettingsManager>();
    // Declared before the phone, which gets only a raw pointer to it, so that it is destroyed
    // after the phone.
    auto audio = std::make_unique<mdl::AudioManager>(store);
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto phone = std::make_unique<e2e::HeadlessPhone>(
        loop, lab.server, lab.registrar,
        e2e::HeadlessPhone::Options{.soundSettings = audio.get(),
                                    .localApiPort = port,
                                    .localApiKeyFolder = keys.Path(),
                                    .localApiEvents = L"presence"});
    std::string why;
    if (!phone->SignIn(why)) {
        std::printf("localapi_bench: sign-in failed: %s\n", why.c_str());
        return 1;
    }
    const std::string key = LocalApiKey::Read(keys.Path());
    const std::string target = "/ws?key=" + key;
    const auto texts = PresenceTexts();
    auto& channels = mdl::notifchannel::NotificationChannelManager::Instance();
    // The channel name has to match the one enabled in localApiEvents above.
    const auto publish = [&](const std::string& text) { channels.Publish("presence", text); };
    // A single turn that does not block (FALSE), so the feeder returns at once to check its window
    // when nothing is pending.
    const auto pump = [&] { g_main_context_iteration(loop.Context(), FALSE); };

    // The peer first, so that our engine's run is not the one warming the machine.
    const std::uint16_t nodePort = testsupport::FreeLoopbackPort();
    // Declared before the node process, which logs into it, so the folder outlives the process.
    testsupport::TempDir work;
    testsupport::ChildProcess node(testsupport::ChildProcess::Options{
        .argv = {"node", NODE_BROADCAST_SCRIPT, std::to_string(nodePort)},
        .logFile = work.Path() / "node.log",
        .environment = {{"NODE_PATH", "/usr/share/nodejs"}}});
    // Returns only once node accepts connections, so the clients below need no retry of their own.
    Feeder feeder(nodePort);
    double nodeRate = 0;
    {
        Listeners listeners(nodePort, "/");
        // Node runs in its own process, so there is no loop to turn here and sleeping is enough.
        AwaitConnected(listeners, [] { std::this_thread::sleep_for(1ms); });
        nodeRate = Broadcast(
            listeners, texts, [&](const std::string& text) { feeder.Send(text); }, [] {});
    }
    double ourRate = 0;
    {
        Listeners listeners(port, target);
        AwaitConnected(listeners, pump);
        ourRate = Broadcast(listeners, texts, publish, pump);
        // The closing text leaves through the clients' writers; the loop runs until they read it.
        loop.RunUntil([&] { return listeners.Slowest() >= kEvents && AllDone(listeners); }, 20s);
    }

    const auto probe = [&](bool loaded) {
        std::unique_ptr<Listeners> listeners;
        if (loaded) {
            // Connected before the prober exists, so that connecting the clients does not weigh on
            // the timed requests.
            listeners = std::make_unique<Listeners>(port, target);
            AwaitConnected(*listeners, pump);
        }
        Prober prober(port, key);
        if (loaded) {
            // The number sent does not matter here: events flow for as long as requests are still
            // being made.
            Feed(*listeners, texts, publish, pump, [&](std::size_t) { return !prober.Done(); });
            publish(kEnd);
            // The loop must turn until the clients have finished, because their destructors join
            // on this same thread and would stop it from serving them.
            loop.RunUntil([&] { return AllDone(*listeners); }, 20s);
        } else {
            loop.RunUntil([&] { return prober.Done(); }, 300s);
        }
        if (!prober.Done() || !prober.Error().empty())
            throw std::runtime_error("the requests failed: " + prober.Error());
        return std::make_pair(P99(prober.AudioInfo()), P99(prober.Search()));
    };
    const auto idle = probe(false);
    const auto loaded = probe(true);

    std::printf("machine load: %.2f\n", enginebench::LoadAverage());
    std::printf("presence events reaching all %d clients: %.0f/s; node ws broadcast: %.0f/s\n",
                kClients, ourRate, nodeRate);
    // Higher is better here: 12000/s against 20000/s gives 0.60x and meets the goal.
    const double rateRatio = ourRate / nodeRate;
    std::printf("events/s ours / node ws: %.2fx; goal >= 0.5x: %s\n", rateRatio,
                benchrounds::Verdict(rateRatio >= 0.5));
    // Lower is better here: 2 ms idle and 5 ms under load give 2.50x, within the goal of 3x.
    const auto report = [](const char* what, double idleMs, double loadedMs) {
        const double ratio = loadedMs / idleMs;
        std::printf("%s p99: %.2f ms under load, %.2f ms idle: %.2fx; goal <= 3x: %s\n", what,
                    loadedMs, idleMs, ratio, benchrounds::Verdict(ratio <= 3));
    };
    report("GET audio info", idle.first, loaded.first);
    report("POST search", idle.second, loaded.second);
    return 0;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& e) {
        std::printf("localapi_bench: %s\n", e.what());
        return 1;
    }
}
