#pragma once

namespace mdl::contact {

// What the server's contact API answers with: the parsed documents share this base so that
// requests whose answer carries no document can report an empty one of the same kind.
class DocumentObject {
public:
    virtual ~DocumentObject() = default;

    bool operator==(const DocumentObject&) const = default;
};

}  // namespace mdl::contact
