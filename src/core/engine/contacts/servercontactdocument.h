#pragma once

#include <string>
#include <vector>

#include "engine/contacts/documentobject.h"

namespace mdl::contact {

// What the server reports about one user of the system. Read only: nothing writes it back.
class ServerContactDocument : public DocumentObject {
public:
    class Presence {
    public:
        class Activity {
        public:
            virtual ~Activity() = default;

            bool available = false;
            std::wstring expiration;
            std::wstring id;

            bool operator==(const Activity&) const = default;
        };

        virtual ~Presence() = default;

        Activity activity;
        bool available = false;
        bool idle = false;
        std::vector<std::wstring> capabilities;
        std::wstring activityAccess;
        std::wstring futurePresenceAccess;
        std::wstring note;
        std::wstring noteAccess;
        std::wstring role;
        std::wstring roleAccess;

        bool operator==(const Presence&) const = default;
    };

    std::wstring GetId() const { return id; }
    std::wstring GetImage() const { return image; }

    bool collaboration = false;
    bool inCall = false;
    bool inlist = false;
    Presence presence;
    std::wstring id;
    std::wstring company;
    std::wstring firstname;
    std::wstring image;
    std::wstring lastname;
    std::wstring preferredNumber;
    std::wstring type;
    std::wstring vcard;
    std::wstring contactStatus;

    bool operator==(const ServerContactDocument&) const = default;
};

}  // namespace mdl::contact
