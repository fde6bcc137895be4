#pragma once

#include <string>

#include "router.h"
#include "seed.h"

namespace labserver {

// The send-SMS address at /api/sms, to Basic authentication as "userId@domain" with the seeded
// password (401 with a Basic challenge otherwise). A POSTed "sms" document in the client's SMS
// namespace is answered 200 with an "sms-response" word by these rules, in order: a sender
// without a seeded "cell" number gets NO_MOBILE_PHONE; a recipient that is not "+" and 3 to 15
// digits gets INVALID_NUMBER; a text over 160 characters gets MAX_LENGTH_EXCEEDED; the rest OK.
// A recipient number the seed lists under "smsAnswers" gets the seeded answer before all that.
// A document it cannot read is answered 400. Thread-safe (it keeps no state).
class SmsService {
public:
    explicit SmsService(const Seed& seed) : seed_(seed) {}

    void AddRoutes(Router& router);

    struct Message {
        std::string to, from, text;
    };
    // The message of an "sms" document; false when the document is not one.
    static bool Parse(const std::string& document, Message& message);

private:
    HttpResponse Serve(const HttpRequest& request);
    static HttpResponse Answer(const std::string& word);

    const Seed& seed_;
};

}  // namespace labserver
