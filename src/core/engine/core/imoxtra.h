#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl::moxtra {

// The organisation's client credentials for the outside collaboration service.
struct Credentials {
    std::wstring clientId;
    std::wstring clientSecret;
    std::wstring orgId;
    std::wstring apiUrl;
    std::wstring appUrl;
    std::wstring jsUrl;
    std::wstring wssUrl;
    std::wstring mode;
};

// A short-lived access token of that service.
struct AccessToken {
    std::wstring accessToken;
    std::wstring tokenType;
    std::wstring scope;
    int expiresIn = 0;  // [s]
};

// The collaboration service's credentials and access token, fetched from the user's own server:
// first the credentials, then with those the token. They stay in memory only and are never
// logged. GUI thread.
class IMoxtra {
public:
    // The outcome of one fetch. The body of the last answer is kept only when that answer
    // failed: a good one holds the secrets.
    struct Result {
        long responseCode = 0;
        long curlCode = 0;
        bool parseFailed = false;
        std::string responseBody;
        std::optional<Credentials> credentials;
        std::optional<AccessToken> accessToken;
    };
    using ResultSlot = std::function<void(std::shared_ptr<IMoxtra>, const Result&)>;

    virtual ~IMoxtra() = default;

    virtual boost::signals2::connection ConnectResult(ResultSlot slot) = 0;
    virtual bool IsFetching() const = 0;
    // Starts over: a fetch still running reports nothing.
    virtual void Fetch() = 0;
    virtual bool HasAccessToken() const = 0;
    virtual AccessToken GetAccessToken() const = 0;
    virtual bool HasCredentials() const = 0;
    virtual Credentials GetCredentials() const = 0;
};

}  // namespace mdl::moxtra
