#pragma once

#include <functional>
#include <memory>
#include <string>

namespace mdl::contact {

// One exchange of the contact manager, kept in its pending table under `Key` until it has
// reported. `finished` takes it out of that table, which may destroy it: it is the request's
// last action. GUI thread.
class RequestObject : public std::enable_shared_from_this<RequestObject> {
public:
    using Finished = std::function<void(const std::wstring& key)>;

    RequestObject(std::wstring key, Finished finished)
        : key_(std::move(key)), finished_(std::move(finished)) {}
    RequestObject(const RequestObject&) = delete;
    RequestObject& operator=(const RequestObject&) = delete;
    virtual ~RequestObject() = default;

    // The methods a kind of request does not use do nothing.
    virtual void Delete() {}
    virtual void Get() {}
    virtual void Post(const std::string& /*body*/) {}
    virtual void Put(const std::string& /*body*/) {}

    const std::wstring& Key() const { return key_; }

protected:
    void Finish() const {
        const Finished finished = finished_;
        const std::wstring key = key_;
        finished(key);
    }

private:
    std::wstring key_;
    Finished finished_;
};

}  // namespace mdl::contact
