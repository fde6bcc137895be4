#pragma once

#include <string>
#include <vector>

namespace mdl {

// Where an HTTP request keeps its bodies.
class IStorePolicy {
public:
    virtual ~IStorePolicy() = default;
    // The body received so far; valid while the request lives.
    virtual const std::string& GetResponseBody() = 0;
    virtual void SetRequestBody(const std::string& body) = 0;
    // A received chunk of the response body.
    virtual void OnWrite(const std::vector<char>& chunk) = 0;
    // The request body, read once when the transfer starts.
    virtual std::string OnRead() = 0;
};

}  // namespace mdl
