#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/contacts/contactdocument.h"
#include "engine/contacts/contactstatus.h"
#include "engine/contacts/servercontactdocument.h"

namespace mdl::contact {

// The default namespace of the contact API's documents; the server expects this value.
inline constexpr std::string_view kContactApiNamespace = "http://www.orlisk.com/user/contact/3.4";

// The body of a personal contact create or update, byte for byte as the server expects it:
// UTF-8, no white space between elements, empty optional fields left out, ownerType never
// written.
std::string ContactDocumentToXml(const std::shared_ptr<ContactDocument>& contact);
// The body of a status update; a status that is not set gives an empty "contactAttributes".
std::string ContactStatusToXml(const ContactStatus& status);

// Readers of the server's answers. Each fills the record it is given and throws
// XMLSAX::ParseException for a body that is not well-formed, keeping what was read before the
// error; `readerName` names the caller in the error log. Text is trimmed; unknown elements are
// skipped; a different root element leaves the record as it was.
void ReadContactDocument(std::wstring_view readerName, std::string_view body,
                         const std::shared_ptr<ContactDocument>& document);
void ReadContactStatus(std::wstring_view readerName, std::string_view body,
                       const std::shared_ptr<ContactStatus>& status);
void ReadServerContactDocument(std::wstring_view readerName, std::string_view body,
                               const std::shared_ptr<ServerContactDocument>& document);

}  // namespace mdl::contact
