#pragma once

#include <memory>
#include <string_view>

#include "engine/history/historydocument.h"

namespace mdl::commhist {

// Reads a "communicationLog" reply of the history resource and links each voicemail, fax and
// recording item to the call of the same reply it names by "callItemId". A document with another
// root element reads as empty. Throws XMLSAX::ParseException when the reply is not a well-formed
// document, so that a broken reply is never taken for part of the history. Runs on the caller's
// thread.
std::shared_ptr<HistoryDocument> ParseHistoryDocument(std::string_view utf8Reply);

}  // namespace mdl::commhist
