// The SMS request document the service posts and its reading of the server's answer.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/messaging/smsmanager.h"

namespace {

using mdl::SmsManager;

// Checks the two static halves of SmsManager that need no server: BuildRequest, which turns
// recipient, text and optional sender into XML, and ParseResponse, which turns an answer's body
// into an SmsResponseCode. Both documents use this one namespace. Bad input makes BuildRequest
// throw, while ParseResponse reports an unusable answer as FAILED_TO_SEND.
const std::string kNs = "http://www.orlisk.com/orlisk-sms";

TEST(SmsDocument, TheRequestNamesRecipientSenderAndEscapedUtf8Text) {
    // The wide text becomes UTF-8: U+00E9 gives the bytes c3 a9 and U+1F600 gives f0 9f 98 80,
    // while < and & become entities.
    EXPECT_EQ(SmsManager::BuildRequest(L"+46701", L"a<b & \u00e9\U0001F600", L"+4611"),
              "<?xml version=\"1.0\"?>\n<sms xmlns=\"" + kNs +
                  "\"><message from=\"+4611\" to=\"+46701\">a&lt;b &amp; "
                  "\xc3\xa9\xf0\x9f\x98\x80</message></sms>");
    // Without a sender there is no "from" at all, not an empty one.
    EXPECT_EQ(SmsManager::BuildRequest(L"+46701", L"hi", std::nullopt),
              "<?xml version=\"1.0\"?>\n<sms xmlns=\"" + kNs +
                  "\"><message to=\"+46701\">hi</message></sms>");
}

TEST(SmsDocument, TextsThatCannotBeSentAreRefused) {
    // A low surrogate on its own is not a character and has no UTF-8 form, so no valid document
    // can carry it.
    const std::wstring surrogate(1, wchar_t(0xDC00));
    struct Case {
        std::wstring to, text;
        std::optional<std::wstring> from;
    };
    // In turn: empty text, lone surrogate in the text, empty recipient, lone surrogate in the
    // sender.
    for (const Case& c :
         {Case{L"+46701", L"", std::nullopt}, Case{L"+46701", L"a" + surrogate, std::nullopt},
          Case{L"", L"hi", std::nullopt}, Case{L"+46701", L"hi", surrogate}}) {
        EXPECT_THROW(SmsManager::BuildRequest(c.to, c.text, c.from), std::runtime_error);
    }
}

TEST(SmsDocument, OnlyAnExactWordInTheSmsNamespaceCounts) {
    const auto answer = [](const std::string& ns, const std::string& word) {
        return "<?xml version=\"1.0\"?>\n<sms-response xmlns=\"" + ns + "\">" + word +
               "</sms-response>";
    };
    struct Case {
        std::string body;
        SmsResponseCode code;
    };
    // The prefixed root shows that the namespace counts and not how it is written. Cutting at 40
    // characters ends inside the root's start tag, 18 characters after the 22 of the XML
    // declaration and its newline, so the answer is not well-formed.
    const Case cases[] = {
        {answer(kNs, "OK"), OK},
        {answer(kNs, "FAILED_TO_SEND"), FAILED_TO_SEND},
        {answer(kNs, "NO_MOBILE_PHONE"), NO_MOBILE_PHONE},
        {answer(kNs, "INVALID_NUMBER"), INVALID_NUMBER},
        {answer(kNs, "NO_SMS_PROVIDER"), NO_SMS_PROVIDER},
        {answer(kNs, "MAX_LENGTH_EXCEEDED"), MAX_LENGTH_EXCEEDED},
        {"<r:sms-response xmlns:r=\"" + kNs + "\">OK</r:sms-response>", OK},
        {answer(kNs, "ok"), FAILED_TO_SEND},
        {answer(kNs, "SOMETHING_ELSE"), FAILED_TO_SEND},
        {answer("http://example.com/other", "OK"), FAILED_TO_SEND},
        {"<sms-response>OK</sms-response>", FAILED_TO_SEND},
        {answer(kNs, "OK").substr(0, 40), FAILED_TO_SEND},
        {"not xml", FAILED_TO_SEND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SmsManager::ParseResponse(c.body), c.code) << c.body;
    }
}

}  // namespace
