#pragma once

#include <string>

#include "engine/http/istorepolicy.h"

namespace mdl {

// Keeps both bodies in memory. The HTTP manager caps what a transfer may write here.
class StoreMemPolicy : public IStorePolicy {
public:
    const std::string& GetResponseBody() override;
    void SetRequestBody(const std::string& body) override;
    void OnWrite(const std::vector<char>& chunk) override;
    std::string OnRead() override;

private:
    std::string requestBody_;
    std::string responseBody_;
};

}  // namespace mdl
