#include "xml/parsesaxdocument.h"

#include <optional>
#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/internalexception.h"
#include "xml/saxparser.h"
#include "xml/saxtokenhandler.h"

namespace {

orlisk::LogChannel channel(L"engine");

// A failing document is logged for diagnosis, but never more than this much of it.
constexpr std::size_t kMaxLoggedDocument = 16 * 1024;

std::string_view LoggedPart(std::string_view document, SaxDocumentLog documentLog) {
    if (documentLog == SaxDocumentLog::Omit) return "(not logged)";
    return document.substr(0, kMaxLoggedDocument);
}

}  // namespace

void ParseSaxDocument(std::wstring_view readerName, std::string_view utf8Document,
                      std::shared_ptr<SaxToken> documentToken, SaxDocumentLog documentLog) {
    SaxTokenHandler handler;
    handler.Push(std::move(documentToken));
    std::optional<SaxParser> parser;
    try {
        parser.emplace(handler, handler, SaxParser::Input::Whole);
    } catch (const XMLSAX::InternalException& e) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << std::wstring(readerName) << L", Can't configure SAX parser: SAXException "
            << e.what();
        throw;
    }
    parser->Finish(utf8Document);
    if (const auto& error = handler.GetFatalError()) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << std::wstring(readerName) << L", Got SAXParseException: " << error->what()
            << L"\nWhen parsing:\n"
            << LoggedPart(utf8Document, documentLog);
        throw *error;
    }
}
