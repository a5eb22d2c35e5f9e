/*
 * Picks the type index out of an engine symbol entry by switching on the entry's kind, since each
 * kind keeps it in a different part of the body.
 */
#include "evaluator/runtime/symbol_type.h"

#include "evaluator/services/invalid_op.h"
#include "evaluator/types/type_item.h"
#include "symbols/rdr_type_entry.h"

const _TYPE_INDEX& typeOfSymbol(const _SYMBOL_ENTRY& entry) {
    // Static, because the function returns a reference that must outlive the call.
    static const _TYPE_INDEX none;
    const SYMBOL_ENTRY::Body& body = entry.body;
    switch (entry.kind) {
        case SE_PROCEDURE: case SE_NAMESPACE_PROC: return body.procedure.type;
        case SE_STATIC: case SE_PUBLIC: case SE_SCOPED_STATIC: return body.staticVariable.type;
        case SE_TABLE: return body.table.type;
        case SE_AUTO: case SE_SCOPED_AUTO: case SE_THREAD_STATIC: return body.autoVariable.type;
        case SE_REGISTER: return body.registerVariable.type;
        case SE_CONSTANT: return body.constant.type;
        case SE_TYPEDEF: case SE_ARRAY: return body.typeDefinition.type;
        case SE_BASED: return body.based.type;
        case SE_TAG: return body.tag.type;
        case SE_COMPONENT: return body.component.type;
        case SE_MEMBER_FUNCTION: return body.memberFunction.type;
        case SE_ENUM_CONST: {
            try {
                const TYPE_ENTRY* e = TypeItem(body.enumConst.type).typeEntry();
                // The answer lies in the enumeration's own record, not in the symbol entry. An
                // index with no record, or one that is no enumeration, falls through to the empty
                // index.
                if (e != nullptr && e->NodeType == TE_ENUM) return e->enumType.type;
            } catch (const InvalidOp&) {
            }
            return none;
        }
        default: return none;
    }
}
