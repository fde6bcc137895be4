// An incoming call from the wire to the screen and the speaker: the program runs signed in to the
// lab as alice under Xvfb with a private PulseAudio; baresip as bob calls it, and in the same
// rounds baresip as carol calls bob, so the program's INVITE-to-180 stands beside baresip's.
// The wire is the callers' plain TCP leg to the registrar, captured by tshark (the program's own
// leg is TLS): the INVITE leaving the caller and the first answer (180, or 200 from baresip,
// which answers at once) coming back to it. The bench polls the pixels of the ringing row's
// place on the main window (found in the first round, which polls the whole window) from before
// the INVITE until they change (the ringing row painted) and follows the sink's
// streams with `pactl subscribe` (the ring). All times are wall-clock, as tshark's are. Printed:
// median [min-max] and p95 of each, the row's lag behind the 180 against its goals (one frame at
// the median, two at p95), and the load average at the start and the end.
// INCOMINGCALL_BENCH_PROGRAM names another build of the program to measure in place of this
// one (a copy kept from before a change): runs of the two, taken in turn, share the load.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "baresipphone.h"
#include "enginebench.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/programwindows.h"
#include "support/pulseaudioserver.h"
#include "support/tempdir.h"
#include "support/temphome.h"
#include "support/tsharkcapture.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"

namespace {

using namespace std::chrono_literals;

const int kRounds = benchrounds::FullOrQuick(20, 8);
constexpr double kFrameMs = 16.0;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The value below which `share` of the samples lie (nearest rank).
double Percentile(std::vector<double> samples, double share) {
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * samples.size()));
    return samples[std::max<std::size_t>(rank, 1) - 1];
}

// The ringing row's colour.
constexpr unsigned long kRingingBackground = 0xffeaea;

// A part of an X window, in its coordinates.
struct Area {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
};

// One X window's pixels, read again and again to see when they change. Until `Watch` narrows it
// to the ringing row, the whole window is read: under load a read of the whole window from Xvfb
// takes long enough to miss frames.
class WindowPixels {
public:
    explicit WindowPixels(unsigned long window) : display_(XOpenDisplay(nullptr)), window_(window) {
        if (!display_) throw std::runtime_error("cannot open the X display");
    }
    ~WindowPixels() { XCloseDisplay(display_); }
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    std::vector<char> Read() {
        const Area area = Watched();
        XImage* image = XGetImage(display_, window_, area.x, area.y, area.width, area.height,
                                  AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<char> pixels(
            image->data,
            image->data + static_cast<std::size_t>(image->bytes_per_line) * image->height);
        XDestroyImage(image);
        return pixels;
    }

    // Wall-clock time the pixels first differ from `before`; nullopt after `limit`.
    std::optional<double> AwaitChange(const std::vector<char>& before,
                                      std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Read() != before) return WallSeconds();
            std::this_thread::sleep_for(500us);
        }
        return std::nullopt;
    }

    // Narrows the reads to the pixels of the ringing row's colour on the window now (their
    // bounding box); false when the window shows none.
    bool WatchRingingRow() {
        watched_.reset();
        const Area whole = Watched();
        XImage* image =
            XGetImage(display_, window_, 0, 0, whole.width, whole.height, AllPlanes, ZPixmap);
        if (!image) return false;
        int left = image->width, top = image->height, right = -1, bottom = -1;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                if ((XGetPixel(image, x, y) & 0xffffff) == kRingingBackground) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        XDestroyImage(image);
        if (right < 0) return false;
        watched_ = Area{left, top, static_cast<unsigned>(right - left + 1),
                        static_cast<unsigned>(bottom - top + 1)};
        return true;
    }
    std::optional<Area> Watching() const { return watched_; }

private:
    Area Watched() {
        if (watched_) return *watched_;
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window_, &attributes);
        return {0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height)};
    }

    Display* display_;
    unsigned long window_;
    std::optional<Area> watched_;
};

// The wall-clock times of the sink's stream events ("new" or "change" on a sink-input), from
// `pactl subscribe` on a thread of its own.
class SinkStreams {
public:
    SinkStreams() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("no pipe for pactl");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("pactl", "pactl", "subscribe", nullptr);
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) throw std::runtime_error("cannot start pactl subscribe");
        pactl_ = fdopen(out[0], "r");
        thread_ = std::thread([this] {
            char line[512];
            while (std::fgets(line, sizeof line, pactl_)) {
                if (!std::strstr(line, "on sink-input")) continue;
                if (!std::strstr(line, "'new'") && !std::strstr(line, "'change'")) continue;
                std::lock_guard lock(mutex_);
                events_.push_back(WallSeconds());
            }
        });
    }
    ~SinkStreams() {
        // The reader ends at the end of pactl's output.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        thread_.join();
        std::fclose(pactl_);
    }
    SinkStreams(const SinkStreams&) = delete;
    SinkStreams& operator=(const SinkStreams&) = delete;

    // The first event at or after `since`, waiting up to `limit` for it.
    std::optional<double> FirstSince(double since, std::chrono::milliseconds limit) {
        std::optional<double> found;
        testsupport::WaitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                for (const double at : events_)
                    if (at >= since) {
                        found = at;
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }

private:
    pid_t pid_ = -1;
    FILE* pactl_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<double> events_;
};

// One call as the caller's leg shows it: the INVITE out, the first answer back.
struct WireCall {
    std::string callee;
    double invite = 0;
    double answer = 0;  // 0 while none was seen
};

// The calls in `capture`, in the order they were made: the INVITE the caller sent to the
// registrar on `port`, and the registrar's first 180 or 200 back on the same connection.
std::vector<WireCall> CallsOnTheWire(const std::filesystem::path& capture, std::uint16_t port) {
    const std::string registrar = std::to_string(port);
    const auto fields = testsupport::TsharkFields(
        capture, {"tcp.port==" + registrar + ",sip"},
        {"frame.time_epoch", "tcp.srcport", "tcp.dstport", "sip.Method", "sip.Status-Code",
         "sip.CSeq.method", "sip.Call-ID", "sip.to.user"});
    if (!fields.Succeeded()) throw std::runtime_error("tshark could not read the capture");
    std::vector<WireCall> calls;
    std::map<std::string, std::size_t> byCallId;
    std::istringstream lines(fields.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ';');) f.push_back(cell);
        f.resize(8);
        const std::string& callId = f[6];
        if (callId.empty()) continue;
        const double at = std::stod(f[0]);
        // A segment with two messages lists both; the first one decides.
        const std::string method = f[3].substr(0, f[3].find(','));
        const std::string status = f[4].substr(0, f[4].find(','));
        const std::string cseq = f[5].substr(0, f[5].find(','));
        if (method == "INVITE" && f[2] == registrar && !byCallId.count(callId)) {
            byCallId[callId] = calls.size();
            calls.push_back({f[7].substr(0, f[7].find(',')), at, 0});
        } else if ((status == "180" || status == "200") && cseq == "INVITE" && f[1] == registrar &&
                   byCallId.count(callId)) {
            WireCall& call = calls[byCallId[callId]];
            if (call.answer == 0) call.answer = at;
        }
    }
    return calls;
}

void Print(const char* what, const std::vector<double>& ms) {
    std::printf("%s: %s ms, p95 %.1f ms over %zu calls\n", what, enginebench::Spread(ms).c_str(),
                Percentile(ms, 0.95), ms.size());
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    try {
        testsupport::TempHome home;
        testsupport::DbusSession bus;
        testsupport::XvfbSession display;
        testsupport::PulseAudioServer sound;
        testsupport::LabServerProcess lab({.registrar = true, .demoUser = "alice"});
        testsupport::TempDir dir;

        // tshark on the callers' leg, and on a port of its own for its readiness probe.
        const auto capture = dir.Path() / "calls.pcapng";
        const std::uint16_t probe = testsupport::FreeLoopbackPort();
        auto tshark =
            testsupport::StartTsharkCapture(dir.Path(),
                                            "tcp port " + std::to_string(lab.RegistrarTcpPort()) +
                                                " or udp port " + std::to_string(probe),
                                            capture);
        if (!tshark || !testsupport::WaitForTsharkCapture(capture, probe))
            throw std::runtime_error("tshark did not capture");

        const char* other = std::getenv("INCOMINGCALL_BENCH_PROGRAM");
        const std::string binary = other != nullptr && *other != '\0' ? other : DIALCRAFT_BINARY;
        std::printf("program: %s\n", binary.c_str());
        testsupport::ChildProcess program(
            {.argv = {binary, "--lab", lab.ReadyFile().string(), "--nosplash"},
             .logFile = home.Home() / "program.out"});
        const unsigned long window = testsupport::SignedInWindow(program, lab);
        if (!window) program.Fail("the program did not sign in with its main window shown");

        const e2e::BaresipPhone::Registrar registrar{
            .domain = lab.Domain(),
            .tcpPort = lab.RegistrarTcpPort(),
            .bindings = [&](const std::string& user) { return lab.RegistrarBindings(user); }};
        e2e::BaresipPhone bob(
            registrar, {.codecModule = "g711.so", .srtpMandatory = false, .dumpAudio = false});
        e2e::BaresipPhone carol(registrar, {.user = "carol",
                                            .password = "carol-secret",
                                            .codecModule = "g711.so",
                                            .srtpMandatory = false,
                                            .dumpAudio = false});
        WindowPixels pixels(window);
        SinkStreams sink;
        // The program settles after signing in (presence, lists) before the first round.
        std::this_thread::sleep_for(3s);

        const double loadAtStart = enginebench::LoadAverage();
        std::vector<double> paintedAt, rangAt;
        for (int round = 0; round < kRounds; ++round) {
            // bob calls the program: its window and its sink are watched from before the INVITE.
            const auto before = pixels.Read();
            const double dialled = WallSeconds();
            if (!bob.Command("dial", "sip:alice@" + lab.Domain()))
                throw std::runtime_error("baresip did not dial");
            const auto painted = pixels.AwaitChange(before, 10s);
            const auto rang = sink.FirstSince(dialled, 10s);
            if (!painted || !rang)
                throw std::runtime_error(std::string("the call ") +
                                         (painted ? "did not ring on the sink" : "was not shown") +
                                         "; the program's log ends:\n" + program.LogTail());
            // The first round finds where the row is; the later rounds read only that.
            if (!pixels.Watching() &&
                !testsupport::WaitUntil([&] { return pixels.WatchRingingRow(); }, 5s))
                throw std::runtime_error("the ringing row's colour was not seen on the window");
            paintedAt.push_back(*painted);
            rangAt.push_back(*rang);
            bob.Command("hangup");
            // carol calls bob, who answers at once.
            if (!carol.Command("dial", "sip:bob@" + lab.Domain()))
                throw std::runtime_error("baresip did not dial");
            if (!testsupport::WaitUntil([&] { return carol.LogHas("Call established"); }, 10s))
                throw std::runtime_error("bob did not answer: " + carol.LogTail());
            carol.Command("hangup");
            // Both calls over and the window back at rest before the next round.
            std::this_thread::sleep_for(2s);
            std::printf(".");
        }
        std::printf("\n");
        const double loadAtEnd = enginebench::LoadAverage();
        tshark->Terminate();

        std::vector<double> ourAnswer, peerAnswer, toPaint, toRing, paintAfter180;
        std::size_t ours = 0;
        for (const WireCall& call : CallsOnTheWire(capture, lab.RegistrarTcpPort())) {
            if (call.answer == 0) throw std::runtime_error("a call got no answer on the wire");
            const double answerMs = (call.answer - call.invite) * 1000;
            if (call.callee == "bob") {
                peerAnswer.push_back(answerMs);
                continue;
            }
            if (ours == paintedAt.size()) break;
            ourAnswer.push_back(answerMs);
            toPaint.push_back((paintedAt[ours] - call.invite) * 1000);
            toRing.push_back((rangAt[ours] - call.invite) * 1000);
            paintAfter180.push_back((paintedAt[ours] - call.answer) * 1000);
            ++ours;
        }
        if (ours != paintedAt.size() || peerAnswer.empty())
            throw std::runtime_error("the capture holds fewer calls than were made");

        std::printf("load average %.2f at the start, %.2f at the end\n", loadAtStart, loadAtEnd);
        const Area row = *pixels.Watching();
        std::printf("the ringing row read at %d,%d, %ux%u px (the first round: the whole window)\n",
                    row.x, row.y, row.width, row.height);
        Print("INVITE to 180, dialcraft", ourAnswer);
        Print("INVITE to first answer, baresip (answers at once)", peerAnswer);
        Print("INVITE to the ringing row painted", toPaint);
        Print("INVITE to the ring's stream on the sink", toRing);
        Print("the row painted after the 180", paintAfter180);
        std::sort(paintAfter180.begin(), paintAfter180.end());
        const std::size_t n = paintAfter180.size();
        const double median = (paintAfter180[(n - 1) / 2] + paintAfter180[n / 2]) / 2;
        const double p95 = Percentile(paintAfter180, 0.95);
        std::printf(
            "row after the 180: median %.1f ms (goal at most %.0f): %s; p95 %.1f ms (goal "
            "at most %.0f): %s\n",
            median, kFrameMs, benchrounds::Verdict(median <= kFrameMs), p95, 2 * kFrameMs,
            benchrounds::Verdict(p95 <= 2 * kFrameMs));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "incomingcall_bench: %s\n", error.what());
        return 1;
    }
}
