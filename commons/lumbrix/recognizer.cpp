#include "lumbrix/recognizer.h"

#include <string>

#include <boost/regex.hpp>

#include "lumbrix/smarttags.h"
#include "lumbrix/taskstring.h"

namespace lumbrix {

namespace {

// Four forms of a number after the start of the text or a blank, never followed by a digit
// or by one other character and a digit. The separators include U+00A0, which office text
// puts between the groups of a number.
const boost::wregex& PhoneNumberExpression() {
    // Compiled once; the initialisation of a local static is thread-safe.
    static const boost::wregex expression(
        L"(^|\\s)((0\\d+-\\d{4,})|(\\d((\\s|\u00A0|-)?\\d){8,})|"
        L"(\\(0\\d+\\)\\s?\\d((\\s|-|\u00A0)?\\d){4,})|"
        L"(\\(?\\+\\)?\\s?\\d{1,3}(\\s|-|\u00A0|\\.|\\(){1,2}\\d+(\\s|-|\u00A0|\\.|\\)){1,2}"
        L"\\d((\\s|-|\u00A0|\\.)?\\d){4,}))(?!((\\D)?\\d))");
    return expression;
}

constexpr int kNumberGroup = 2;

}  // namespace

com::HRESULT Recognizer::ProgId(wchar_t** progId) { return CopyOut(L"Lumbrix.Recognizer", progId); }

com::HRESULT Recognizer::Name(int, wchar_t** name) {
    return CopyOut(L"Dialcraft+ telephone number smart tag recognizer", name);
}

com::HRESULT Recognizer::Desc(int, wchar_t** desc) { return CopyOut(kSmartTagDescription, desc); }

com::HRESULT Recognizer::SmartTagCount(int* count) {
    if (!count) return com::E_POINTER;
    *count = 1;
    return com::S_OK;
}

com::HRESULT Recognizer::SmartTagName(int, wchar_t** name) {
    return CopyOut(kPhoneNumberSmartTag, name);
}

com::HRESULT Recognizer::SmartTagDownloadURL(int, wchar_t** url) {
    if (!url) return com::E_POINTER;
    *url = nullptr;
    return com::S_OK;
}

com::HRESULT Recognizer::Recognize(const wchar_t* text, int, int,
                                   com::ISmartTagRecognizerSite* site) {
    if (!text || !site) return com::E_POINTER;
    const std::wstring copy(text);
    const boost::wregex& expression = PhoneNumberExpression();
    auto from = copy.cbegin();
    auto flags = boost::match_default;
    boost::wsmatch match;
    while (boost::regex_search(from, copy.cend(), match, expression, flags)) {
        com::ISmartTagProperties* bag = nullptr;
        if (com::Succeeded(site->GetNewPropertyBag(&bag)) && bag) {
            const auto& number = match[kNumberGroup];
            site->CommitSmartTag(kPhoneNumberSmartTag,
                                 static_cast<int>(number.first - copy.cbegin()) + 1,
                                 static_cast<int>(number.length()), bag);
            bag->Release();
        }
        from = match[kNumberGroup].second;
        // Searching on from the end of the number, "^" must not match there again: the next
        // number needs a blank of its own before it.
        flags = boost::match_prev_avail | boost::match_not_bob;
    }
    return com::S_OK;
}

}  // namespace lumbrix
