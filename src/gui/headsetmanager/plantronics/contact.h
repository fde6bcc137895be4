/*
 * Holds the number and texts that describe the other side of a call, in the form the headset
 * runtime's interface asks for. The number is given at construction, while the texts start empty
 * and change only through the setters. Each setter copies its text through one helper, so the
 * caller's buffer is not needed afterwards. There is no locking here.
 */
#pragma once

#include <cstdint>
#include <string>

#include "headsetmanager/sdk/plantronics/spokessdk.h"

namespace plantronics {

// The far party of one engine call, by the call's number; its texts are the runtime's to fill.
class Contact : public spokes::IContact {
public:
    explicit Contact(std::int32_t id) : id_(id) {}

    std::int32_t getId() const override { return id_; }
    void setId(std::int32_t id) override { id_ = id; }
    // The pointer leads into the member string, as with the other text getters: it holds until the
    // same text is set again or the contact is destroyed.
    const wchar_t* getName() const override { return name_.c_str(); }
    void setName(const wchar_t* text) override { name_ = Text(text); }
    const wchar_t* getFriendlyName() const override { return friendlyName_.c_str(); }
    void setFriendlyName(const wchar_t* text) override { friendlyName_ = Text(text); }
    const wchar_t* getSipUri() const override { return sipUri_.c_str(); }
    void setSipUri(const wchar_t* text) override { sipUri_ = Text(text); }
    const wchar_t* getEmail() const override { return email_.c_str(); }
    void setEmail(const wchar_t* text) override { email_ = Text(text); }
    const wchar_t* getPhone() const override { return phone_.c_str(); }
    void setPhone(const wchar_t* text) override { phone_ = Text(text); }
    const wchar_t* getWorkPhone() const override { return workPhone_.c_str(); }
    void setWorkPhone(const wchar_t* text) override { workPhone_ = Text(text); }
    const wchar_t* getMobilePhone() const override { return mobilePhone_.c_str(); }
    void setMobilePhone(const wchar_t* text) override { mobilePhone_ = Text(text); }
    const wchar_t* getHomePhone() const override { return homePhone_.c_str(); }
    void setHomePhone(const wchar_t* text) override { homePhone_ = Text(text); }

private:
    // Null becomes an empty text, since building a std::wstring from a null pointer is undefined.
    static std::wstring Text(const wchar_t* text) { return text ? text : L""; }

    std::int32_t id_;
    std::wstring name_;
    std::wstring friendlyName_;
    std::wstring sipUri_;
    std::wstring email_;
    std::wstring phone_;
    std::wstring workPhone_;
    std::wstring mobilePhone_;
    std::wstring homePhone_;
};

}  // namespace plantronics
