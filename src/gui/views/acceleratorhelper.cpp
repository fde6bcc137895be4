/*
 * Puts keyboard shortcuts on the items of a frame's menu bar by rewriting the text after the tab
 * in each label, which wxWidgets reads as the item's accelerator. Bindings come from a text file
 * or, when it gives none, from the defaults; both go through Apply, which keeps those that found a
 * menu item and a valid key text as the active set. IsKeyBound and Save work on that set alone.
 * The defaults also tie a binding's name to its command id, so the file needs no ids. The menu bar
 * must be in place before construction, as the constructor already applies bindings.
 */
#include "views/acceleratorhelper.h"

#include <fstream>
#include <optional>
#include <source_location>
#include <system_error>

#include <wx/frame.h>
#include <wx/menu.h>

#include "views/acceleratorhelperexception.h"

namespace gui {

namespace {

// Bits that add up in a binding's flags: 6 is Ctrl+Shift. Save writes the sum as a number, so
// changing a value alters the meaning of files already stored.
constexpr int kAlt = 1;
constexpr int kCtrl = 2;
constexpr int kShift = 4;

// The default argument is evaluated at the call, so the exception carries the line that called
// Raise, not one in here.
[[noreturn]] void Raise(const std::string& message, const std::optional<std::string>& path,
                        std::source_location where = std::source_location::current()) {
    AcceleratorHelperException error;
    error << err_file(where.file_name()) << err_line(static_cast<int>(where.line()))
          << err_msg(message);
    if (path) error << err_path(*path);
    throw error;
}

// The file holds 8-bit text: each byte is one character of a name.
std::wstring Widen(const std::string& text) {
    std::wstring wide;
    // The unsigned loop variable keeps bytes above 127 positive: 0xE9 becomes 233 and not a
    // negative value.
    for (const unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

// Undoes Widen for characters up to 255; a name must stay in that range to come back unchanged.
std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) narrow.push_back(static_cast<char>(c & 0xff));
    return narrow;
}

// The name of a key that the menus show only without modifiers; "" for any other.
std::wstring PlainKeyName(int keyCode) {
    switch (keyCode) {
        case WXK_DELETE: return L"Del";
        case WXK_END: return L"End";
        case WXK_HOME: return L"Home";
        case WXK_INSERT: return L"Ins";
        case WXK_PAGEUP: return L"PgUp";
        case WXK_PAGEDOWN: return L"PgDn";
        default: return L"";
    }
}

}  // namespace

std::wstring GetKeypadKeyName(int keyCode) {
    switch (keyCode) {
        case WXK_NUMPAD_MULTIPLY: return L"KP_MULTIPLY";
        case WXK_NUMPAD_ADD: return L"KP_ADD";
        case WXK_NUMPAD_SUBTRACT: return L"KP_SUBTRACT";
        case WXK_NUMPAD_DECIMAL: return L"KP_DECIMAL";
        case WXK_NUMPAD_DIVIDE: return L"KP_DIVIDE";
        default: return L"";
    }
}

AcceleratorHelper::AcceleratorHelper(wxFrame& view, std::filesystem::path file,
                                     std::vector<KeyBinding> defaults)
    : view_(view), file_(std::move(file)), defaults_(std::move(defaults)) {
    if (!Load()) Apply(defaults_);
}

void AcceleratorHelper::Apply(const std::vector<KeyBinding>& bindings) {
    active_.clear();
    // A copy, since ApplyBinding fills in the command id and label.
    for (KeyBinding binding : bindings) {
        if (ApplyBinding(binding)) active_.push_back(binding);
    }
}

void AcceleratorHelper::ApplyDefaults() { Apply(defaults_); }

bool AcceleratorHelper::IsKeyBound(const KeyBinding& binding) const {
    for (const KeyBinding& active : active_) {
        if (active.flags == binding.flags && active.keyCode == binding.keyCode) return true;
    }
    return false;
}

bool AcceleratorHelper::Load() {
    std::ifstream in(file_, std::ios::binary);
    std::vector<KeyBinding> loaded;
    while (in.good()) {
        std::string name;
        KeyBinding binding;
        if (in >> name >> binding.flags >> binding.keyCode) {
            binding.name = Widen(name);
            loaded.push_back(binding);
        }
    }
    // Stopping anywhere but the end (no file, a token that is no number) discards the file; a
    // binding cut off by the end is dropped and the ones before it count.
    if (!in.eof() || loaded.empty()) return false;
    // A file with at least as many bindings as the defaults is taken as it is.
    if (loaded.size() < defaults_.size()) MergeDefaults(loaded);
    Apply(loaded);
    return true;
}

void AcceleratorHelper::MergeDefaults(std::vector<KeyBinding>& loaded) const {
    for (const KeyBinding& fallback : defaults_) {
        bool present = false;
        for (const KeyBinding& binding : loaded) {
            // A default is also left out when its key already serves another loaded binding, so
            // the merge never gives one key to two commands.
            if (binding.name == fallback.name ||
                (binding.keyCode == fallback.keyCode && binding.flags == fallback.flags)) {
                present = true;
                break;
            }
        }
        if (!present) loaded.push_back(fallback);
    }
}

bool AcceleratorHelper::ApplyBinding(KeyBinding& binding) {
    const KeyBinding* fallback = nullptr;
    for (const KeyBinding& candidate : defaults_) {
        if (candidate.name == binding.name) {
            fallback = &candidate;
            break;
        }
    }
    if (fallback == nullptr) return false;
    binding.commandId = fallback->commandId;

    wxMenuBar* menuBar = view_.GetMenuBar();
    wxMenuItem* item = menuBar != nullptr ? menuBar->FindItem(binding.commandId) : nullptr;
    if (item == nullptr) return false;

    std::wstring label = item->GetItemLabel().ToStdWstring();
    // Without a tab, find gives npos and substr keeps the whole label.
    label = label.substr(0, label.find(L'\t'));
    std::wstring accelerator;
    if (!MakeAcceleratorText(binding, accelerator)) return false;
    item->SetItemLabel(label + accelerator);

    // The mnemonic mark goes only after the menu item has its text, so the item keeps it and the
    // stored label is plain.
    std::erase(label, L'&');
    if (label.empty()) return false;
    binding.label = label;
    return true;
}

// Flags 3 with key 65 give "\tAlt+Ctrl+A". On false the text may be half built and must not be
// used.
bool AcceleratorHelper::MakeAcceleratorText(const KeyBinding& binding, std::wstring& text) {
    const int flags = binding.flags;
    const int key = binding.keyCode;
    text = L"\t";
    if (flags & kShift) text += L"Shift+";
    if (flags & kAlt) text += L"Alt+";
    if (flags & kCtrl) text += L"Ctrl+";

    // A printable key needs Alt or Ctrl; alone or with just Shift it falls through every case
    // below and is refused.
    if (key >= 33 && key <= 126 && flags != 0 && flags != kShift) {
        text.push_back(static_cast<wchar_t>(key));
        return true;
    }
    if (key == WXK_RETURN) {
        if (flags == 0) return false;
        text += L"Return";
        return true;
    }
    if (key >= WXK_F1 && key <= WXK_F24) {
        text += L"F" + std::to_wstring(key - WXK_F1 + 1);
        return true;
    }
    if (key >= WXK_NUMPAD_EQUAL && key <= WXK_NUMPAD_DIVIDE) {
        // The range also spans keypad keys that have no name here, such as WXK_NUMPAD_EQUAL; those
        // are refused.
        const std::wstring name = GetKeypadKeyName(key);
        if (name.empty()) return false;
        text += name;
        return true;
    }
    const std::wstring plain = PlainKeyName(key);
    if (plain.empty() || flags != 0) return false;
    text += plain;
    return true;
}

void AcceleratorHelper::Save() const {
    std::error_code error;
    const std::filesystem::path folder = file_.parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) Raise("Could not create directory", std::nullopt);
    }
    // The bindings go to a file beside the old one that then replaces it: a write that fails
    // half-way leaves the user's bindings as they were.
    std::filesystem::path temporary = file_;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) Raise("Could not create file", file_.string());
        for (const KeyBinding& binding : active_) {
            // Load splits on white space, so a name must contain none; the carriage return is
            // skipped the same way.
            out << Narrow(binding.name) << ' ' << binding.flags << ' ' << binding.keyCode << "\r\n";
        }
        // Forces buffered text out, so that a failed write shows before the old file is replaced.
        out.flush();
        if (out.fail()) {
            out.close();
            std::filesystem::remove(temporary, error);
            Raise("Could not copy accelerators to file stream", file_.string());
        }
    }
    // The block above has closed the stream by now; Windows would not rename a file still open for
    // writing.
    std::filesystem::rename(temporary, file_, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        Raise("Could not create file", file_.string());
    }
}

}  // namespace gui
