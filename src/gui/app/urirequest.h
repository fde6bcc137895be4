#pragma once

#include <functional>
#include <optional>
#include <string>

class AppSettings;

// What a "callto:", "tel:" or "orlisk:" address asks the program to do: call a number, or set
// how the next sign-in finds its server. The schemes compare exactly ("CALLTO:" is no request);
// anything else asks nothing. A value type; any thread.
struct UriRequest {
    enum class Kind { None, Dial, Activation };

    Kind kind = Kind::None;
    // Dial: the number with its post-dial digits, percent escapes decoded.
    std::wstring dialString;
    // Activation: the values the query named ("activationHost", "useActivation").
    std::optional<std::wstring> activationHost;
    std::optional<std::wstring> useActivation;

    static UriRequest Parse(const std::wstring& text);

    // Activation: sets the values for this run. A link must not choose where the next sign-in
    // goes, so the host is taken only when `confirmHost` (the user) accepts it; the use of
    // activation is taken either way.
    void ApplyActivation(AppSettings& settings,
                         const std::function<bool(const std::wstring& host)>& confirmHost) const;

    // The dial string of a callto or tel address: without "<scheme>:", empty when its only "/"
    // leads, percent-decoded until no escape is left.
    static std::wstring ExtractDialString(std::wstring text, const std::wstring& scheme);

    // The number before the first "p" or "," and the post-dial digits from that character on.
    struct DialParts {
        std::wstring number;
        std::wstring postDialDigits;
    };
    static DialParts SplitPostDial(const std::wstring& dialString);
};
