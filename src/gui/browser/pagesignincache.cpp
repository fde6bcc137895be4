#include "browser/pagesignincache.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <wx/evtloop.h>

#include "orliskutils/logstatement.h"

namespace gui {

namespace {

orlisk::LogChannel g_pageSignInChannel(L"gui");

constexpr const char* kNetworkProcess = "WebKitNetworkProcess";
constexpr auto kExitWait = std::chrono::seconds(2);
constexpr auto kExitPoll = std::chrono::milliseconds(10);

bool g_answered = false;

struct ProcessState {
    char state = 0;  // 0: no such process
    pid_t parent = 0;
};

ProcessState ReadState(const std::filesystem::path& folder) {
    std::ifstream file(folder / "stat");
    std::string line;
    if (!std::getline(file, line)) return {};
    // "pid (name) state ppid ...": the name may hold spaces and parentheses of its own.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) return {};
    std::istringstream rest(line.substr(nameEnd + 1));
    ProcessState state;
    if (!(rest >> state.state >> state.parent)) return {};
    return state;
}

// Reaped by WebKit's child watch.
bool HasGone(pid_t pid) {
    return ReadState(std::filesystem::path("/proc") / std::to_string(pid)).state == 0;
}

}  // namespace

// WebKit starts its network process as our own child, without a sandbox in between.
std::vector<pid_t> PageSignInCache::NetworkProcesses() {
    std::vector<pid_t> found;
    const pid_t self = getpid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const ProcessState state = ReadState(entry.path());
        if (state.parent != self || state.state == 'Z') continue;
        std::error_code linkError;
        const std::string exe =
            std::filesystem::read_symlink(entry.path() / "exe", linkError).filename().string();
        // A binary replaced by an update reads "<name> (deleted)".
        if (!linkError && exe.starts_with(kNetworkProcess)) found.push_back(std::stoi(name));
    }
    return found;
}

void PageSignInCache::NoteAnswered() { g_answered = true; }

bool PageSignInCache::Forget() {
    if (!g_answered) return false;
    g_answered = false;
    const std::vector<pid_t> processes = NetworkProcesses();
    if (processes.empty()) {
        ORLISK_LOG(g_pageSignInChannel, orlisk::sev::warning)
            << L"PageSignInCache::Forget: no network process of the pages found";
        return false;
    }
    for (const pid_t pid : processes) kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    // WebKit must see the process gone before the next load: a live page loading sooner is never
    // painted again. Its connection and child watch are the toolkit loop's, run here without
    // the user's input.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    for (const pid_t pid : processes) {
        while (!HasGone(pid) && std::chrono::steady_clock::now() < deadline) {
            if (loop != nullptr) loop->YieldFor(wxEVT_CATEGORY_TIMER | wxEVT_CATEGORY_SOCKET);
            std::this_thread::sleep_for(kExitPoll);
        }
    }
    ORLISK_LOG(g_pageSignInChannel, orlisk::sev::info)
        << L"PageSignInCache::Forget: ended the pages' network process, " << processes.size()
        << L" process(es)";
    return true;
}

}  // namespace gui
