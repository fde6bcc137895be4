#pragma once

#include <filesystem>
#include <string>

// Desktop helpers of the platform layer: opening files, links and mail drafts with the user's
// preferred programs, the folder of the running program or of a loaded library, and a readable
// name of the operating system. Stateless; any thread.

// Opens a file or link with the desktop's preferred program (xdg-open). True when the opener
// was started. Text that could be taken for an option (starting with "-") is refused.
bool ShellOpenFile(const std::wstring& target);
bool ShellOpen(std::wstring target);

// Opens a mail draft: "mailto:" is put in front unless the text already holds it (the search is
// case-sensitive, so "MAILTO:" still gets the prefix).
bool OpenMailto(std::wstring address);

// Opens a new mail to `to` (none when empty) with `body` and `attachment` in the user's mail
// program (xdg-email). True when the helper was started; an address that could be taken for an
// option is refused.
bool OpenMailDraft(const std::wstring& to, const std::wstring& body,
                   const std::filesystem::path& attachment);

// The folder (without a trailing "/") of the executable when `module` is null, else of the shared
// library that the dlopen handle `module` refers to. False, with `folder` untouched, on failure.
bool GetModulePath(std::wstring& folder, void* module = nullptr);

// The operating system's name as /etc/os-release gives it ("Debian GNU/Linux 12 (bookworm)").
std::wstring GetWindowsVersionName();
