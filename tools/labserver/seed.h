#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "presencepublisher.h"

namespace labserver {

// The lab's users and data, loaded from a JSON seed file (schema in docs/labserver.md).

// What a user's vCard tells beyond the name: numbers by kind ("work", "home", "cell", "other",
// "workfax", "homefax", "fax" or "pref") with phone labels, organisation, custom fields and
// whether the user has a picture.
struct SeedCard {
    struct Number {
        std::string kind;
        std::string number;
        std::string label;
    };
    struct Field {
        std::string id;
        std::string name;
        std::string value;
    };
    std::string givenName;
    std::string familyName;
    std::string email;
    std::string company;
    std::string department;
    std::vector<Number> numbers;
    std::vector<Field> fields;
    bool photo = false;
};

struct SeedUser {
    std::string userId;
    std::string password;
    std::string displayName;
    std::string extension;
    std::vector<std::string> ticketApis;  // the APIs a ticket of this user is good for
    // "" (active), "disabled" or "passwordExpired": the server then refuses the user's
    // configuration download and REGISTER with 403 and this Warning code.
    std::string state;
    // 701 for a disabled user, 702 for an expired password, 0 for an active one.
    int RefusalCode() const;
    SeedCard card;
    // The devices the call-control API lists as registered.
    struct Device {
        std::string id;
        std::string deviceType;
        std::string subType;
    };
    std::vector<Device> devices;
    // The presence the lab publishes for the user when it runs its own presence server, as
    // POST /_admin/presence describes one; none: the user shows as offline.
    std::optional<PresencePublisher::Person> presence;
    // That presence as the seed describes it: a later change of the user's standing republishes
    // the rest of it unchanged. With "inList" true every other user has the user in the list.
    boost::property_tree::ptree presenceDescription;
    bool InEveryList() const { return presenceDescription.get<bool>("inList", false); }
};

// The Warning header value (RFC 3261 20.43) with which the server refuses a user: code, agent
// "lab" and a quoted text.
std::string RefusalWarning(int code);

struct Seed {
    std::string domain;
    std::vector<SeedUser> users;
    // "smsAnswers": what the SMS service answers for a recipient number, before its format
    // rules: an answer word ("OK", "INVALID_NUMBER", "NO_MOBILE_PHONE", ..) or an HTTP status
    // ("500").
    std::map<std::string, std::string> smsAnswers;

    // Throws std::runtime_error naming the file and the problem.
    static Seed Load(const std::filesystem::path& file);
    static Seed Parse(const std::string& json);

    const SeedUser* FindUser(const std::string& userId) const;
    // The user a party names: by user id, else by extension.
    const SeedUser* FindParty(const std::string& party) const;
    // The user a login names: "userId" or "userId@domain".
    const SeedUser* FindLogin(const std::string& login) const;
    // The nine API areas, the APIs a ticket is good for unless a seed says otherwise.
    static const std::vector<std::string>& AllApis();
};

}  // namespace labserver
