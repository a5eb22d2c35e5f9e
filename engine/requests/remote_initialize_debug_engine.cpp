/*
 * Takes over the front end's settings and answers with a description of the engine. The
 * constructor stores encoding, language, prefix and search path in the engine, the session and
 * this request, then builds the exception list that the reply needs. writeReplyBody sends a fixed
 * head, then the view, language and exception tables; the offsets of the last two are patched into
 * the head once their positions are known.
 */
#include "engine/requests/remote_initialize_debug_engine.h"

#include "engine/debuggee/special_trap.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/file_name.h"
#include "foundation/product.h"

namespace {

constexpr unsigned kEncodingUTF8 = 0x40;
constexpr int kEngineType = 4;

struct ViewEntry {
    int viewClass;
    int message;
    int attributes;
};

// Source, disassembly and mixed views.
constexpr ViewEntry kViews[] = {{2, 136, 0xC0}, {4, 137, 0x80}, {3, 138, 0x80}};

}  // namespace

RemoteInitializeDebugEngine::RemoteInitializeDebugEngine(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    DPLX_Engine* engine = DPLX_Engine::instance();
    request._buffer_index = 8;
    const unsigned encoding = request.read_char();
    engine->frontEndEncoding = static_cast<int>(encoding);
    // This only warns, and the request carries on. Level 307 with encoding 0x40 gives no warning,
    // nor does any encoding at level 308.
    if (signedProtocolLevel() <= 307 && encoding != kEncodingUTF8)
        replyMessage.set_text(EncodedString("Warning: Backend does not support front end encoding", EncodedString::kUTF8));
    request._buffer_index = 12;
    engine->frontEndWord = static_cast<unsigned short>(request.read_short());
    const unsigned language = request.read_char();
    // The language byte is read at every level but takes effect at exactly 305.
    if (signedProtocolLevel() == 305) engine->setDominantLanguage(DPLX_Engine::supportedLanguage(static_cast<int>(language)));
    // The locale text is read but not used: a bad one is a bad request.
    request._buffer_index = 19;
    request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    prefix = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    // Fields are reached by absolute position, so the reads above do not determine where this one
    // starts.
    request._buffer_index = 31;
    session.searchPath = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    // Has to be done before the reply, which sends the number of exceptions and their names.
    // RemoteExceptionStatusChange later checks its count against the same list.
    engine->buildExceptionList();
    session.commandProcessor().addFCTChange();
}

void RemoteInitializeDebugEngine::writeReplyBody(DPLX_Command_String& reply) {
    DPLX_Engine* engine = DPLX_Engine::instance();
    LCC_Expression_Interface* expressions = LCC_Expression_Interface::instance();
    const List<int>& representations = LCC_Expression_Interface::representation_numbers();
    const List<int>& languages = expressions->supported_languages();
    const unsigned exceptions = engine->exceptions.count();

    reply.write_integer(0);
    reply.write_short(kEngineType);
    reply.write_char(engine->platformSubtype());
    reply.write_char(engine->platformId());
    reply.write_repeated_integer(0, 4);
    reply.write_integer(0);  // process disposition
    reply.write_short(3);
    reply.write_short(static_cast<int>(representations.count()));
    reply.write_integer(languages.count());
    reply.write_integer(exceptions);
    reply.write_repeated_integer(0, 2);
    // The view table's offset is a constant, so the words from here to the kViews loop must keep
    // their total size. That is why the branches below write zeros in place of absent strings
    // instead of leaving them out.
    reply.write_integer(kViewTableOffset);

    if (representations.count() == 0) {
        reply.write_integer(0);
    } else {
        EncodedString name;
        DPLX_Command_String::DeferredBlock* block = nullptr;
        for (int n : representations) {
            auto* item = new DPLX_Command_String::DeferredString(expressions->representation_name(name, n),
                                                                 DPLX_Command_StringRO::kLength16);
            // The first name creates the deferred block and later names join it, so the head has a
            // single offset word for the whole list, matching the single 0 written when there are
            // no representations.
            if (block == nullptr) block = reply.add_deferred(item);
            else block->add_item(item);
        }
    }
    // Remembers where the offset word lies so that it can be patched later; the 0 stays if there
    // are no languages. The exception offset works the same way.
    const unsigned languageOffsetAt = reply._buffer_index;
    reply.write_integer(0);
    const unsigned exceptionOffsetAt = reply._buffer_index;
    reply.write_integer(0);
    reply.write_repeated_integer(0, 2);
    if (signedProtocolLevel() <= 307) {
        FileName help;
        FileName info;
        productDescriptor->helpFileName(help, prefix);
        productDescriptor->infFileName(info, prefix);
        reply.write_deferred_string(help, DPLX_Command_StringRO::kLength16);
        reply.write_deferred_string(info, DPLX_Command_StringRO::kLength16);
    } else {
        reply.write_repeated_integer(0, 2);
    }

    for (const ViewEntry& view : kViews) {
        // Each row takes 10 bytes: two shorts, a 4-byte string offset and two single bytes.
        reply.write_short(2);
        reply.write_short(view.viewClass);
        reply.write_deferred_string(CUL_Message(view.message), DPLX_Command_StringRO::kLength16);
        reply.write_char(view.attributes);
        reply.write_char(0);
    }

    if (languages.count() != 0) {
        reply.write_integer_at(languageOffsetAt, reply._buffer_index);
        for (int language : languages) {
            EncodedString name;
            // The id sent is the translated one, while the name is looked up with the engine's own
            // language number.
            reply.write_integer(static_cast<unsigned>(DPLX_Engine::languageId(language)));
            reply.write_deferred_string(expressions->language_name(name, language), DPLX_Command_StringRO::kLength16);
        }
    }

    if (exceptions != 0) {
        reply.write_integer_at(exceptionOffsetAt, reply._buffer_index);
        for (unsigned i = 0; i < exceptions; ++i) {
            // The stop list may be shorter than the exception list, and exceptions beyond its end
            // are sent as 0. With 5 exceptions and 3 stops, indexes 3 and 4 get 0.
            const unsigned stops = i < engine->exceptionStops.count() ? engine->exceptionStops[i] : 0;
            reply.write_integer(stops);
            reply.write_deferred_string(engine->exceptions[i]->stop_message(), DPLX_Command_StringRO::kLength16);
        }
    }
}
