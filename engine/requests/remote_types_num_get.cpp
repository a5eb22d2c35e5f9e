/*
 * Reports the data types of one language and changes the default representation of one of them.
 * Both constructors take the language from the request and have the expression interface fill a
 * list of types. The query keeps its list as a member, because the reply body is written from it
 * after construction. The set command looks its type and representation up by position, in lists
 * fetched the same way as those the query reports.
 */
#include "engine/requests/remote_types_num_get.h"

#include "engine/language/lcc_expression_evaluator.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/session/dplx_engine.h"

namespace {
constexpr int kLowestRepresentation = 1;
constexpr int kHighestRepresentation = 19;

// Only the low byte of the word selects the language, so 0x00000102 is looked up as 2.
int languageOf(DPLX_Command_String& request) {
    return DPLX_Engine::supportedLanguage(static_cast<int>(static_cast<unsigned>(request.read_integer()) & 0xFF));
}
}  // namespace

RemoteTypesNumGet::RemoteTypesNumGet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    LCC_Expression_Interface::instance()->data_types(types_, languageOf(request));
    // The reply body is still consistent then: a count of 0 and no records.
    if (types_.count() == 0) returnCode = ExecRc_BadSelector;
}

RemoteTypesNumGet::~RemoteTypesNumGet() = default;

void RemoteTypesNumGet::writeReplyBody(DPLX_Command_String& reply) {
    const unsigned n = types_.count();
    reply.write_integer(n);
    const unsigned table = reply._buffer_index;
    // With several types, a table of offsets is reserved here and filled in as each record starts:
    // slot i lies at table + 4 * i. A single type has no table, and its record follows the count
    // directly.
    if (n > 1) reply.write_repeated_integer(0, n);
    LCC_Expression_Interface* expressions = LCC_Expression_Interface::instance();
    for (unsigned i = 0; i < n; ++i) {
        const LCC_Data_Type& type = *types_[i];
        if (n > 1) reply.write_integer_at(table + 4 * i, reply._buffer_index);
        reply.write_integer(i);
        EncodedString name;
        reply.write_deferred_string(expressions->data_type_name(name, static_cast<int>(type.type())),
                                    DPLX_Command_String::kLength16);
        const List<DBG_REPS>& reps = type.representations();
        reply.write_integer(reps.count());
        // Stays 0, the first representation, when the default is not in the list.
        unsigned position = 0;
        for (unsigned r = 0; r < reps.count(); ++r)
            if (reps[r] == type.default_representation()) {
                position = r;
                break;
            }
        reply.write_integer(position);
        DPLX_Command_String::DeferredBlock* block = reply.add_deferred(nullptr);
        for (unsigned r = 0; r < reps.count(); ++r) {
            const int rep = static_cast<int>(reps[r]);
            const bool known = rep >= kLowestRepresentation && rep <= kHighestRepresentation;
            // A value outside 1 to 19 is sent as 0 rather than left out, so the block holds as
            // many items as the count written above.
            block->add_item(new DPLX_Command_String::DeferredInteger(known ? static_cast<unsigned>(rep) : 0, 4));
        }
    }
}

RemoteRepForTypeSet::RemoteRepForTypeSet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const int language = languageOf(request);
    const unsigned typeIndex = static_cast<unsigned>(request.read_integer());
    const unsigned repIndex = static_cast<unsigned>(request.read_integer());
    List<LCC_Data_Type*> types;
    LCC_Expression_Interface* expressions = LCC_Expression_Interface::instance();
    expressions->data_types(types, language);
    // The type index is tested first because the second test uses it. A negative index has become
    // a huge unsigned one and fails here too.
    if (typeIndex >= types.count() || repIndex >= types[typeIndex]->representations().count()) {
        returnCode = ExecRc_Error;
        return;
    }
    const LCC_Data_Type& type = *types[typeIndex];
    expressions->set_default_representation(language, static_cast<int>(type.type()),
                                            static_cast<int>(type.representations()[repIndex]));
}

RemoteRepForTypeSet::~RemoteRepForTypeSet() = default;
