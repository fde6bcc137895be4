#pragma once

#include <string>

#include "digestauth.h"
#include "httpmessage.h"
#include "router.h"
#include "seed.h"

namespace labserver {

class ConfigurationService;

// Contact cards and pictures of the seeded users, as RDF vCards with the prefixes "rdf",
// "vCard" and "orlisk":
// - GET /dialcraft/getvcard?id=<user@domain>: the card of a party, to the account's
//   credentials (Digest, or Basic as the configuration takes them) or activation ticket;
// - GET /dialcraft/card/<user>: the same card at the address a presence document names, open to
//   anyone, as published cards are;
// - GET /dialcraft/photo/<user>.png: the user's picture, open to anyone.
// - GET /dialcraft/userphoto?id=<user@domain>&ver=<version>: the same picture as a JPEG.
// Card and picture addresses point at the origin asked. Faults (404, 500, bodies that are not
// XML or name external entities, slow replies) come from fault injection.
class VcardService {
public:
    VcardService(const Seed& seed, const ConfigurationService& configuration)
        : seed_(seed), configuration_(configuration), digest_(seed) {}

    void AddRoutes(Router& router);
    // The picture the lab serves for every user who has one.
    static const std::string& Picture();
    // The same picture as a JPEG, as the photo service of the call rows serves it.
    static const std::string& JpegPicture();
    // The user's RDF vCard; 404 without a user.
    HttpResponse Card(const SeedUser* user, const HttpRequest& request) const;

private:
    std::string Document(const SeedUser& user, const std::string& origin) const;

    const Seed& seed_;
    const ConfigurationService& configuration_;
    DigestAuth digest_;
};

}  // namespace labserver
