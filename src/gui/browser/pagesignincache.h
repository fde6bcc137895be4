#pragma once

#include <sys/types.h>

#include <vector>

namespace gui {

// The HTTP sign-ins the embedded pages were answered. WebKit's network process keeps each one for
// its whole life and sends it, unasked, with every later request to the same server, whoever is
// signed in by then. WebKitGTK offers no call that drops them (clearing the website data leaves
// them in place), so forgetting them means ending that process: WebKit starts a fresh one for the
// next load. Requests of pages still open when it ends fail as after any network fault.
// Process-wide, as the network process is; GUI thread.
class PageSignInCache {
public:
    // A page was answered the user's credentials.
    static void NoteAnswered();
    // Forgets the sign-ins answered since the last call, if any: ends the network process and
    // runs the toolkit loop, without the user's input, until WebKit has seen it go (at most 2 s).
    // True when a process was ended.
    static bool Forget();
    // The live network processes of the pages, WebKit's children of this process.
    static std::vector<pid_t> NetworkProcesses();
};

}  // namespace gui
