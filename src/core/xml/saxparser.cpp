#include "xml/saxparser.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orliskutils/textconversion.h"
#include "xml/internalexception.h"

struct SaxParser::State {
    State(ISaxContentHandler& contentHandler, ISaxErrorHandler& errorHandler, Input inputForm)
        : content(contentHandler),
          errors(errorHandler),
          input(inputForm),
          utf8Text(content.TakesUtf8Text()) {}

    // An element or attribute name as libxml2 reports it: namespace URI, prefix and local name,
    // each possibly absent.
    struct RawName {
        std::string_view uri, prefix, local;
        bool hasPrefix = false;

        bool operator==(const RawName&) const = default;
    };

    struct RawNameKey {
        std::string uri, prefix, local;
        bool hasPrefix = false;

        RawName View() const { return RawName{uri, prefix, local, hasPrefix}; }
    };

    struct RawNameHash {
        using is_transparent = void;
        std::size_t operator()(const RawName& name) const {
            const std::hash<std::string_view> hash;
            return hash(name.local) ^ (hash(name.uri) * 31) ^ (hash(name.prefix) * 7) ^
                   static_cast<std::size_t>(name.hasPrefix);
        }
        std::size_t operator()(const RawNameKey& key) const { return (*this)(key.View()); }
    };

    struct RawNameEqual {
        using is_transparent = void;
        bool operator()(const RawName& a, const RawNameKey& b) const { return a == b.View(); }
        bool operator()(const RawNameKey& a, const RawName& b) const { return a.View() == b; }
        bool operator()(const RawNameKey& a, const RawNameKey& b) const {
            return a.View() == b.View();
        }
    };

    ISaxContentHandler& content;
    ISaxErrorHandler& errors;
    const Input input;
    // The pieces of a whole document given before its last.
    std::string gathered;
    // What libxml2 has yet to take of a whole document.
    std::string_view unread;
    // Text goes to the handler as libxml2 holds it, without a conversion or a copy.
    const bool utf8Text;
    xmlParserCtxtPtr context = nullptr;
    // What a handler threw; libxml2's C frames must not see it, so it waits here.
    std::exception_ptr handlerFailure;
    bool failed = false;
    bool done = false;
    // Bytes read so far and bytes of content delivered (text, names, attribute values); the
    // second may exceed the first only by what internal entities add, within a budget.
    std::size_t bytesRead = 0;
    std::size_t bytesDelivered = 0;
    // The names of the open elements, for their end tags; null for a name made in the scratch
    // name, which is made again.
    std::vector<const SaxName*> openNames;
    // A document names few elements and attributes, each many times: each name is converted
    // once and handed out from here. The number kept is bounded; names past it are converted
    // into the scratch names on every use.
    std::unordered_map<RawNameKey, SaxName, RawNameHash, RawNameEqual> names;
    // The names of the map by libxml2's own pointers: its dictionary hands out one pointer per
    // distinct local name and prefix for the whole parse, so a name seen before is found without
    // hashing its text. A URI is compared by its text as well. Open addressing: names keep their
    // slots, where short names packed side by side in the dictionary would take each other's
    // slots in a table that maps each pointer to one slot.
    struct Recent {
        const xmlChar* local = nullptr;
        const xmlChar* prefix = nullptr;
        const xmlChar* uri = nullptr;
        const RawNameKey* key = nullptr;
        const SaxName* name = nullptr;
    };
    static constexpr int kRecentBits = 7;
    std::array<Recent, std::size_t{1} << kRecentBits> recent{};
    SaxName elementScratch;
    SaxName attributeScratch;
    // One attribute list and one text buffer serve every callback, keeping their storage; the
    // buffer holds wide text for a handler that does not take UTF-8.
    SaxAttributes attributes;
    std::wstring text;
};

namespace {

// libxml2 copies each piece into its input buffer and drops what it has read from the front: in
// small pieces the buffer stays small and in the cache, and no large one is allocated.
constexpr std::size_t kMaxPiece = 64 << 10;
// Entity expansion allowed: this many times the document's size plus a fixed allowance.
// libxml2 2.9 checks nested expansion but lets one large entity be referenced without limit.
constexpr std::size_t kExpansionFactor = 10;
constexpr std::size_t kExpansionAllowance = 1 << 20;
// Open elements allowed (libxml2's own default, which its push parser does not enforce).
constexpr std::size_t kMaxDepth = 256;
constexpr const char* kXmlnsUri = "http://www.w3.org/2000/xmlns/";

SaxParser::State& StateOf(void* context) {
    return *static_cast<SaxParser::State*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

constexpr std::size_t kMaxCachedNames = 512;
// Slots of the table by pointers looked at for a name; a name past them is found by its text.
constexpr std::size_t kMaxProbes = 8;

std::string_view Utf8View(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

void ConvertName(SaxName& name, const SaxParser::State::RawName& raw) {
    name.namespaceUri.clear();
    orlisk::AppendUtf8(name.namespaceUri, raw.uri);
    name.localName.clear();
    orlisk::AppendUtf8(name.localName, raw.local);
    name.qualifiedName.clear();
    if (raw.hasPrefix) {
        orlisk::AppendUtf8(name.qualifiedName, raw.prefix);
        name.qualifiedName.push_back(L':');
    }
    orlisk::AppendUtf8(name.qualifiedName, raw.local);
}

// The name of an element or attribute, valid until the next name of the same kind is made.
const SaxName& MakeName(SaxParser::State& state, SaxName& scratch, const xmlChar* localName,
                        const xmlChar* prefix, const xmlChar* uri) {
    const auto address = [](const xmlChar* text) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text));
    };
    const std::uint64_t hash = address(localName) * 0x9E3779B97F4A7C15u ^
                               address(prefix) * 0xC2B2AE3D27D4EB4Fu ^
                               address(uri) * 0x165667B19E3779F9u;
    const std::size_t mask = state.recent.size() - 1;
    SaxParser::State::Recent* slot = nullptr;
    const std::size_t first = hash >> (64 - SaxParser::State::kRecentBits);
    for (std::size_t probe = 0; probe < kMaxProbes; ++probe) {
        auto& candidate = state.recent[(first + probe) & mask];
        if (!candidate.name) {
            slot = &candidate;
            break;
        }
        if (candidate.local == localName && candidate.prefix == prefix && candidate.uri == uri) {
            if (!uri || candidate.key->uri == Utf8View(uri)) return *candidate.name;
            // The same pointers name another URI now: the slot takes the new name.
            slot = &candidate;
            break;
        }
    }
    const SaxParser::State::RawName raw{Utf8View(uri), Utf8View(prefix), Utf8View(localName),
                                        prefix != nullptr};
    auto known = state.names.find(raw);
    if (known == state.names.end()) {
        if (state.names.size() >= kMaxCachedNames) {
            ConvertName(scratch, raw);
            return scratch;
        }
        SaxName name;
        ConvertName(name, raw);
        SaxParser::State::RawNameKey key{std::string(raw.uri), std::string(raw.prefix),
                                         std::string(raw.local), raw.hasPrefix};
        known = state.names.emplace(std::move(key), std::move(name)).first;
    }
    if (slot) *slot = {localName, prefix, uri, &known->first, &known->second};
    return known->second;
}

// Runs a handler call unless the parse has stopped; an exception stops the parse and is kept
// for the caller of Parse or Finish.
template <typename Call>
void Deliver(void* context, Call&& call) {
    SaxParser::State& state = StateOf(context);
    if (state.handlerFailure) return;
    try {
        call(state);
    } catch (...) {
        state.handlerFailure = std::current_exception();
        xmlStopParser(state.context);
        if (context != state.context) xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    }
}

// Reports the first fatal error and stops the parse; libxml2's later errors are only its
// consequences.
void Fail(void* context, const XMLSAX::ParseException& error) {
    SaxParser::State& state = StateOf(context);
    if (state.failed) return;
    state.failed = true;
    Deliver(context, [&](SaxParser::State& s) { s.errors.FatalError(error); });
    xmlStopParser(state.context);
    if (context != state.context) xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

void FailHere(void* context, const std::string& message) {
    const auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    const int line = ctxt->input ? ctxt->input->line : 0;
    const int column = ctxt->input ? ctxt->input->col : 0;
    Fail(context, XMLSAX::ParseException(message, line, column));
}

// Counts content about to be delivered; false (after failing the parse) once entities have
// expanded the document beyond the budget.
bool Spend(void* context, std::size_t bytes) {
    SaxParser::State& state = StateOf(context);
    state.bytesDelivered += bytes;
    if (state.bytesDelivered <= state.bytesRead * kExpansionFactor + kExpansionAllowance)
        return true;
    FailHere(context, "Entity expansion exceeds the limit");
    return false;
}

// Without entity substitution libxml2 hands attribute values over with "&" kept as "&#38;" and
// internal entity references unexpanded; its own decoder resolves both under its expansion
// checks. False when it refuses.
bool AttributeValue(void* context, const xmlChar* begin, const xmlChar* end, std::wstring& value) {
    if (std::find(begin, end, '&') == end) {
        orlisk::AppendUtf8(value, std::string_view(reinterpret_cast<const char*>(begin),
                                                   static_cast<std::size_t>(end - begin)));
        return true;
    }
    xmlChar* decoded =
        xmlStringLenDecodeEntities(static_cast<xmlParserCtxtPtr>(context), begin,
                                   static_cast<int>(end - begin), XML_SUBSTITUTE_REF, 0, 0, 0);
    if (!decoded) return false;
    orlisk::AppendUtf8(value, Utf8View(decoded));
    xmlFree(decoded);
    return true;
}

// Fills the state's attribute list; false when an attribute's entities cannot be expanded.
bool MakeAttributes(void* context, int namespaceCount, const xmlChar** namespaces,
                    int attributeCount, const xmlChar** attributes) {
    SaxParser::State& state = StateOf(context);
    SaxAttributes& result = state.attributes;
    result.Clear();
    const auto xmlns = reinterpret_cast<const xmlChar*>("xmlns");
    const auto xmlnsUri = reinterpret_cast<const xmlChar*>(kXmlnsUri);
    for (int i = 0; i < namespaceCount; ++i) {
        const xmlChar* prefix = namespaces[2 * i];
        const SaxName& name =
            prefix ? MakeName(state, state.attributeScratch, prefix, xmlns, xmlnsUri)
                   : MakeName(state, state.attributeScratch, xmlns, nullptr, xmlnsUri);
        orlisk::AppendUtf8(result.AddEmpty(name, &name != &state.attributeScratch),
                           Utf8View(namespaces[2 * i + 1]));
    }
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        const SaxName& name =
            MakeName(state, state.attributeScratch, attribute[0], attribute[1], attribute[2]);
        if (!AttributeValue(context, attribute[3], attribute[4],
                            result.AddEmpty(name, &name != &state.attributeScratch)))
            return false;
    }
    return true;
}

void OnStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                    const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                    int attributeCount, int /*defaultedCount*/, const xmlChar** attributes) {
    SaxParser::State& state = StateOf(context);
    // The name counts by its characters, known once it is made: a name seen before is found
    // without reading its text.
    const SaxName& name = MakeName(state, state.elementScratch, localName, prefix, uri);
    std::size_t size = name.localName.size();
    for (int i = 0; i < attributeCount; ++i)
        size += static_cast<std::size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]);
    if (!Spend(context, size)) return;
    state.openNames.push_back(&name == &state.elementScratch ? nullptr : &name);
    if (state.openNames.size() > kMaxDepth) {
        FailHere(context, "Excessive depth in document: more than " + std::to_string(kMaxDepth) +
                              " open elements");
        return;
    }
    Deliver(context, [&](SaxParser::State&) {
        if (!MakeAttributes(context, namespaceCount, namespaces, attributeCount, attributes)) {
            FailHere(context, "Can't expand the entities of an attribute value");
            return;
        }
        state.content.StartElement(name, state.attributes);
    });
}

void OnEndElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                  const xmlChar* uri) {
    SaxParser::State& state = StateOf(context);
    const SaxName* name = nullptr;
    if (!state.openNames.empty()) {
        name = state.openNames.back();
        state.openNames.pop_back();
    }
    Deliver(context, [&](SaxParser::State&) {
        state.content.EndElement(
            name ? *name : MakeName(state, state.elementScratch, localName, prefix, uri));
    });
}

void OnCharacters(void* context, const xmlChar* text, int length) {
    if (!Spend(context, static_cast<std::size_t>(length))) return;
    Deliver(context, [&](SaxParser::State& state) {
        const std::string_view utf8(reinterpret_cast<const char*>(text),
                                    static_cast<std::size_t>(length));
        if (state.utf8Text) {
            state.content.Utf8Characters(utf8);
            return;
        }
        state.text.clear();
        orlisk::AppendUtf8(state.text, utf8);
        state.content.Characters(state.text);
    });
}

void OnIgnorableWhitespace(void*, const xmlChar*, int) {}

// libxml2's text for an error. Its push parser calls a document that simply stops "Extra
// content at the end of the document", and its reader of whole documents names the tag it was
// in; both read the same here, as a truncated document.
std::string MessageOf(void* context, xmlErrorPtr error) {
    if (error->code == XML_ERR_DOCUMENT_END &&
        static_cast<xmlParserCtxtPtr>(context)->instate != XML_PARSER_EPILOG) {
        return StateOf(context).bytesRead == 0 ? "Document is empty"
                                               : "Premature end of the document";
    }
    if (error->code == XML_ERR_TAG_NOT_FINISHED) return "Premature end of the document";
    std::string message = error->message ? error->message : "Unknown XML error";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

void OnError(void* context, xmlErrorPtr error) {
    const std::string message = MessageOf(context, error);
    const XMLSAX::ParseException exception(message, error->line, error->int2);
    if (error->level == XML_ERR_FATAL) {
        Fail(context, exception);
        return;
    }
    if (StateOf(context).failed) return;
    Deliver(context, [&](SaxParser::State& state) {
        if (error->level == XML_ERR_ERROR) {
            state.errors.Error(exception);
        } else {
            state.errors.Warning(exception);
        }
    });
}

bool IsExternal(xmlEntityPtr entity) {
    return entity && (entity->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
                      entity->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
                      entity->etype == XML_EXTERNAL_PARAMETER_ENTITY);
}

// Refuses an entity: libxml2 would otherwise look the name up itself while the (possibly
// nested) context it parses with still counts as well-formed, so that context is stopped too.
xmlEntityPtr Refuse(void* context) {
    const auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
    return nullptr;
}

// External entities would read files or fetch URLs named by the document (RFC 7303 section 10
// on the risks); a reference to one ends the parse. Once the parse has failed every entity is
// refused, which ends libxml2's nested expansion of the references still ahead.
xmlEntityPtr OnGetEntity(void* context, const xmlChar* name) {
    if (StateOf(context).failed) return Refuse(context);
    xmlEntityPtr entity = xmlSAX2GetEntity(context, name);
    if (!IsExternal(entity)) return entity;
    FailHere(context,
             "External entity '" + std::string(reinterpret_cast<const char*>(name)) + "' refused");
    return Refuse(context);
}

xmlEntityPtr OnGetParameterEntity(void* context, const xmlChar* name) {
    if (StateOf(context).failed) return Refuse(context);
    xmlEntityPtr entity = xmlSAX2GetParameterEntity(context, name);
    return IsExternal(entity) ? nullptr : entity;
}

xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

// libxml2's own handlers stay for the internal subset (they record internal entities in a
// scratch document); content goes to ours, and nothing external is ever resolved.
xmlSAXHandler MakeHandler() {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    xmlSAXVersion(&handler, 2);
    handler.startElementNs = OnStartElement;
    handler.endElementNs = OnEndElement;
    handler.characters = OnCharacters;
    handler.cdataBlock = OnCharacters;
    handler.ignorableWhitespace = OnIgnorableWhitespace;
    handler.getEntity = OnGetEntity;
    handler.getParameterEntity = OnGetParameterEntity;
    handler.resolveEntity = OnResolveEntity;
    handler.externalSubset = nullptr;
    handler.reference = nullptr;
    handler.comment = nullptr;
    handler.processingInstruction = nullptr;
    handler.serror = OnError;
    handler.error = nullptr;
    handler.warning = nullptr;
    handler.fatalError = nullptr;
    return handler;
}

// Hands libxml2 the next bytes of a whole document.
int TakeUnread(void* context, char* buffer, int length) {
    std::string_view& unread = static_cast<SaxParser::State*>(context)->unread;
    const std::size_t taken =
        std::min(unread.size(), static_cast<std::size_t>(std::max(length, 0)));
    // An empty document's view may hold no pointer at all, which memcpy must not be given.
    if (taken > 0) std::memcpy(buffer, unread.data(), taken);
    unread.remove_prefix(taken);
    return static_cast<int>(taken);
}

void InitLibrary() {
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

}  // namespace

SaxParser::SaxParser(ISaxContentHandler& content, ISaxErrorHandler& errors, Input input)
    : state_(std::make_unique<State>(content, errors, input)) {
    InitLibrary();
    xmlSAXHandler handler = MakeHandler();
    if (input == Input::Pieces) {
        state_->context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
    } else if ((state_->context = xmlNewParserCtxt())) {
        // The document's input is pushed at Finish, when it is all there.
        *state_->context->sax = handler;
    }
    if (!state_->context) throw XMLSAX::InternalException("Can't create an XML parser");
    state_->context->_private = state_.get();
    // No DTD loading, no entity substitution, no network, default size and depth limits.
    xmlCtxtUseOptions(state_->context, XML_PARSE_NONET);
}

SaxParser::~SaxParser() {
    if (state_->context->myDoc) xmlFreeDoc(state_->context->myDoc);
    state_->context->myDoc = nullptr;
    xmlFreeParserCtxt(state_->context);
}

void SaxParser::Parse(std::string_view bytes) {
    if (state_->input == Input::Whole) {
        if (!state_->done) state_->gathered.append(bytes);
        return;
    }
    while (!state_->done && !bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kMaxPiece);
        state_->bytesRead += piece;
        xmlParseChunk(state_->context, bytes.data(), static_cast<int>(piece), 0);
        bytes.remove_prefix(piece);
        if (state_->handlerFailure) {
            state_->done = true;
            std::rethrow_exception(state_->handlerFailure);
        }
    }
}

void SaxParser::Finish(std::string_view lastPiece) {
    if (state_->input == Input::Whole) {
        FinishWhole(lastPiece);
        return;
    }
    if (lastPiece.size() > kMaxPiece) {
        const std::size_t ahead = lastPiece.size() - kMaxPiece;
        Parse(lastPiece.substr(0, ahead));
        lastPiece.remove_prefix(ahead);
    }
    if (state_->done) return;
    state_->done = true;
    state_->bytesRead += lastPiece.size();
    xmlParseChunk(state_->context, lastPiece.data(), static_cast<int>(lastPiece.size()), 1);
    if (state_->handlerFailure) std::rethrow_exception(state_->handlerFailure);
}

void SaxParser::FinishWhole(std::string_view lastPiece) {
    if (state_->done) return;
    state_->done = true;
    std::string_view document = lastPiece;
    if (!state_->gathered.empty()) {
        state_->gathered.append(lastPiece);
        document = state_->gathered;
    }
    state_->bytesRead = document.size();
    // libxml2 takes the document a few kilobytes at a time as it reads, into a buffer that stays
    // small: a copy of it whole would be a fresh allocation, its every page faulted in.
    state_->unread = document;
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateIO(TakeUnread, nullptr, state_.get(), XML_CHAR_ENCODING_NONE);
    xmlParserInputPtr input =
        buffer ? xmlNewIOInputStream(state_->context, buffer, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!input) {
        if (buffer) xmlFreeParserInputBuffer(buffer);
        throw XMLSAX::InternalException("Can't give the document to the XML parser");
    }
    inputPush(state_->context, input);
    xmlParseDocument(state_->context);
    if (state_->handlerFailure) std::rethrow_exception(state_->handlerFailure);
}
