/*
 * Meets a request for phone labels with a debug log line and a placeholder token.
 */
#include "app/nophonelabelservice.h"

#include "orliskutils/logstatement.h"

namespace {
orlisk::LogChannel channel(L"general");
}

std::shared_ptr<void> NoPhoneLabelService::FetchPhoneLabels(const std::wstring& language,
                                                            Completion) {
    ORLISK_LOG(channel, orlisk::sev::debug)
        << L"Phone labels (" << language << L"): no label service; none fetched";
    // The token is non-null although no fetch is in progress; the completion is not called.
    return std::make_shared<int>(0);
}
