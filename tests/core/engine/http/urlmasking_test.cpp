#include "engine/http/urlmasking.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskUrlSecrets, HidesTicketsAndPasswordsOnly) {
    struct Case {
        const char* url;
        const char* masked;
    };
    const Case cases[] = {
        {"https://h/api/x", "https://h/api/x"},
        {"https://h/api/x?t=SECRET", "https://h/api/x?t=***"},
        {"https://h/a?x=1&t=S1&ticket=S2&token=S3&password=S4&pwd=S5&y=2",
         "https://h/a?x=1&t=***&ticket=***&token=***&password=***&pwd=***&y=2"},
        {"https://h/api/device/activation?uid=a&activationCode=123456",
         "https://h/api/device/activation?uid=a&activationCode=***"},
        {"https://h/a?tt=keep&at=keep", "https://h/a?tt=keep&at=keep"},
        {"https://h/a?t=S#frag", "https://h/a?t=***#frag"},
        {"https://user:pw@h:8443/p?t=S", "https://user:***@h:8443/p?t=***"},
        {"https://user@h/p", "https://user@h/p"},
        {"https://h/p?q=a@b:c", "https://h/p?q=a@b:c"},
        {"not a url ?t=x", "not a url ?t=***"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mdl::MaskUrlSecrets(c.url), c.masked) << c.url;
}

}  // namespace
