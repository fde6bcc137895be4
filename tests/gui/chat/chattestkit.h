#pragma once

// What the chat window tests share: presence documents of the states a chat shows, reading a
// window's urgency hint from the X server, and a $BROWSER that records what it was asked to open.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/toplevel.h>

#include "engine/calls/ialerthandler.h"
#include "sipstack/message/contents.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace mdl {
class SettingsManager;
}

namespace chattest {

// The alert handler's part the chat asks for; the calls user interface's own handler plays
// the sounds (and has its own tests).
struct ChatSounds final : mdl::IAlertHandler {
    int played = 0;
    void PlayChatSound() override { ++played; }
    void StartAlertRing() override {}
    void StartAlertRingInCall() override {}
    void StopAlerts() override {}
    void ShowMainWindow(bool) override {}
    void RequestAttention() override {}
    void PlaySwoshSound() override {}
    void PlayHangupSound() override {}
    void PlayAutoAnswerSound() override {}
    void PlayBusySound() override {}
    void PlayConnectErrorSound(bool) override {}
    std::wstring GetAlertingSoundPath() override { return L""; }
};

// A user settings store of its own in `folder`, as the program keeps one.
std::unique_ptr<mdl::SettingsManager> MakeSettings(const std::filesystem::path& folder);

enum class Presence { kOpen, kClosed, kIdle, kCollaborating };

// A presence document of `entity` in `state`: open or closed; idle is open with a messaging
// device whose user input is idle; collaborating is open with the full collaboration capability.
inline std::unique_ptr<sip::Contents> PresenceDocument(const std::string& entity, Presence state) {
    const bool open = state != Presence::kClosed;
    std::string tuple = std::string("<tuple id=\"t1\"><status><basic>") +
                        (open ? "open" : "closed") + "</basic></status>";
    std::string device;
    std::string person;
    if (state == Presence::kIdle) {
        tuple +=
            "<caps:servcaps><caps:methods><caps:supported><caps:MESSAGE/></caps:supported>"
            "</caps:methods></caps:servcaps><dm:deviceID>d1</dm:deviceID>";
        device =
            "<dm:device id=\"dev1\"><rpid:user-input>idle</rpid:user-input>"
            "<dm:deviceID>d1</dm:deviceID></dm:device>";
    }
    if (state == Presence::kCollaborating)
        person = "<tp:collaboration capability=\"FULL_COLLABORATION\">true</tp:collaboration>";
    return sip::Contents::createContents(
        sip::Mime("application", "pidf+xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
        "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
        "xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" "
        "xmlns:caps=\"urn:ietf:params:xml:ns:pidf:caps\" "
        "xmlns:tp=\"http://www.orlisk.com/orlisk-presence\" entity=\"" +
            entity + "\">" + tuple + "</tuple>" + device + "<dm:person id=\"p1\">" + person +
            "</dm:person></presence>");
}

// Whether the window manager was asked to mark the window urgent (ICCCM WM_HINTS).
bool HasUrgencyHint(wxTopLevelWindow* window);

// $BROWSER for the life of the object: a script that appends each address it gets to a file.
class RecordingBrowser {
public:
    RecordingBrowser() {
        std::ofstream(script_) << "#!/bin/sh\necho \"$1\" >> '" << record_.string() << "'\n";
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
        env_.Set("BROWSER", script_.string());
    }
    // The addresses opened so far, in order.
    std::vector<std::string> Opened() const {
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    testsupport::TempDir dir_;
    std::filesystem::path script_ = dir_.Path() / "browser.sh";
    std::filesystem::path record_ = dir_.Path() / "opened.txt";
    testsupport::ScopedEnv env_;
};

}  // namespace chattest
