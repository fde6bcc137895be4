#include "sip_manager/bodies/readxmlbody.h"

#include <optional>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/internalexception.h"
#include "xml/saxparser.h"

namespace mdl {
namespace {

orlisk::LogChannel g_readXmlBodyChannel(L"sipmanager");

// A failing body is logged for diagnosis, but never more than this much of it.
constexpr std::size_t kMaxLoggedBody = 16 * 1024;

}  // namespace

void ReadXmlText(std::wstring_view context, std::string_view text, ISaxContentHandler& content,
                 ISaxErrorHandler& errors) {
    std::optional<SaxParser> parser;
    try {
        parser.emplace(content, errors);
    } catch (const XMLSAX::InternalException& e) {
        ORLISK_LOG(g_readXmlBodyChannel, orlisk::sev::error)
            << std::wstring(context) << L", Can't configure SAX parser: SAXException " << e.what();
        throw;
    }
    parser->Parse(text);
    parser->Finish();
}

void LogXmlBodyFailure(std::wstring_view context, std::string_view text,
                       const XMLSAX::ParseException& error) {
    ORLISK_LOG(g_readXmlBodyChannel, orlisk::sev::error)
        << std::wstring(context) << L", Got SAXParseException: " << error.what()
        << L"\nWhen parsing:\n"
        << std::string(text.substr(0, kMaxLoggedBody));
}

std::string_view BodyText(std::string_view rest) { return rest.substr(0, rest.find('\0')); }

}  // namespace mdl
