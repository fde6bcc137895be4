/*
 * Turns JSON seed text into users with their cards, devices and presence, and looks users up by
 * id, extension or login. Load reads the file and hands its text to Parse, which builds each user
 * through ReadUser and ReadCard; what they throw for a missing required field leaves Load with the
 * file's name in front. The finders return pointers into the users vector, which hold only until
 * it is changed or destroyed.
 */
#include "seed.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "colleaguepresence.h"

namespace labserver {

namespace {

// A get with a default falls back on a missing or unconvertible value, while one without a default
// throws. So each entry in numbers needs a kind and a number, and each one in fields an id.
SeedCard ReadCard(const boost::property_tree::ptree& node) {
    SeedCard card;
    card.givenName = node.get<std::string>("givenName", "");
    card.familyName = node.get<std::string>("familyName", "");
    card.email = node.get<std::string>("email", "");
    card.company = node.get<std::string>("company", "");
    card.department = node.get<std::string>("department", "");
    card.photo = node.get<bool>("photo", false);
    if (auto numbers = node.get_child_optional("numbers")) {
        for (const auto& n : *numbers) {
            card.numbers.push_back({n.second.get<std::string>("kind"),
                                    n.second.get<std::string>("number"),
                                    n.second.get<std::string>("label", "")});
        }
    }
    if (auto fields = node.get_child_optional("fields")) {
        for (const auto& f : *fields) {
            card.fields.push_back({f.second.get<std::string>("id"),
                                   f.second.get<std::string>("name", ""),
                                   f.second.get<std::string>("value", "")});
        }
    }
    return card;
}

SeedUser ReadUser(const boost::property_tree::ptree& node) {
    SeedUser user;
    user.userId = node.get<std::string>("userId");
    user.password = node.get<std::string>("password");
    user.displayName = node.get<std::string>("displayName", user.userId);
    user.extension = node.get<std::string>("extension", "");
    // A missing list and an empty one differ: without ticketApis the user gets all areas from
    // AllApis, with an empty list none.
    if (auto apis = node.get_child_optional("ticketApis")) {
        for (const auto& api : *apis)
            user.ticketApis.push_back(api.second.get_value<std::string>());
    } else {
        user.ticketApis = Seed::AllApis();
    }
    if (auto card = node.get_child_optional("card")) user.card = ReadCard(*card);
    if (auto devices = node.get_child_optional("devices")) {
        for (const auto& d : *devices) {
            user.devices.push_back({d.second.get<std::string>("id"),
                                    d.second.get<std::string>("deviceType"),
                                    d.second.get<std::string>("subType", "")});
        }
    }
    if (auto presence = node.get_child_optional("presence")) {
        user.presence = ColleaguePresence(*presence);
        user.presenceDescription = *presence;
    }
    user.state = node.get<std::string>("state", "");
    // Refused here because RefusalCode gives 0 for a word it does not know, so a misspelt state
    // would pass for an active user.
    if (!user.state.empty() && user.state != "disabled" && user.state != "passwordExpired")
        throw std::runtime_error("user " + user.userId + " has an unknown state: " + user.state);
    if (user.userId.empty()) throw std::runtime_error("a user has an empty userId");
    return user;
}

}  // namespace

Seed Seed::Parse(const std::string& json) {
    boost::property_tree::ptree tree;
    std::istringstream in(json);
    boost::property_tree::read_json(in, tree);
    Seed seed;
    seed.domain = tree.get<std::string>("domain");
    for (const auto& user : tree.get_child("users")) seed.users.push_back(ReadUser(user.second));
    if (auto answers = tree.get_child_optional("smsAnswers")) {
        // A number listed twice keeps its last answer, as the tree holds both entries in order.
        for (const auto& [number, answer] : *answers)
            seed.smsAnswers[number] = answer.get_value<std::string>();
    }
    return seed;
}

Seed Seed::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read seed file " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return Parse(text.str());
    } catch (const std::exception& e) {
        throw std::runtime_error("seed file " + file.string() + ": " + e.what());
    }
}

const std::vector<std::string>& Seed::AllApis() {
    static const std::vector<std::string> apis = {"CALLS",
                                                  "COMMUNICATION_LOG",
                                                  "CONTACT",
                                                  "DISTRIBUTION_GROUP",
                                                  "EVENTCHANNEL",
                                                  "QUEUE_STATS",
                                                  "SMS",
                                                  "USER",
                                                  "INTERNAL_CALL_CONTROL"};
    return apis;
}

// For 701 the result is: 701 lab "user disabled". Any other code gets the password text, so
// callers must not pass the 0 of an active user.
std::string RefusalWarning(int code) {
    return std::to_string(code) + " lab \"" + (code == 701 ? "user disabled" : "password expired") +
           "\"";
}

int SeedUser::RefusalCode() const {
    if (state == "disabled") return 701;
    if (state == "passwordExpired") return 702;
    return 0;
}

const SeedUser* Seed::FindUser(const std::string& userId) const {
    for (const auto& user : users) {
        if (user.userId == userId) return &user;
    }
    return nullptr;
}

// A user id wins over an extension: if "200" is one user's id and another's extension, the user
// with the id is found. Users without an extension are skipped, so an empty party cannot match
// them.
const SeedUser* Seed::FindParty(const std::string& party) const {
    if (const SeedUser* user = FindUser(party)) return user;
    for (const auto& user : users) {
        if (!user.extension.empty() && user.extension == party) return &user;
    }
    return nullptr;
}

const SeedUser* Seed::FindLogin(const std::string& login) const {
    const std::string suffix = "@" + domain;
    // With the domain "lab" the suffix "@lab" has 4 characters, so "anna@lab" is cut to "anna".
    // The login must be longer than the suffix, so that an empty id is not looked up; a login with
    // another domain is looked up whole.
    if (login.size() > suffix.size() &&
        login.compare(login.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return FindUser(login.substr(0, login.size() - suffix.size()));
    }
    return FindUser(login);
}

}  // namespace labserver
