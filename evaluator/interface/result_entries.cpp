// The result-tree, data-type, full-name and address entry points.
#include "evaluator/interface/result_entries.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "evaluator/interface/entry_trace.h"
#include "evaluator/interface/internal_representation.h"
#include "evaluator/interface/validation_entry.h"
#include "evaluator/results/root_tree_node.h"
#include "evaluator/results/debug_type.h"
#include "evaluator/results/update_tree_node.h"
#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/runtime/debuggee_location.h"
#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/type_item.h"

namespace {

// The engine's node and item pointers are these objects under opaque types. infoOf takes a
// TreeNode*, so an UpdateTreeNode* is converted to its base before the cast and nodeOf gets the
// same base pointer back; casting a derived pointer straight to TREE_NODE_INFO* could break that.
TreeNode* nodeOf(TREE_NODE_INFO* node) { return reinterpret_cast<TreeNode*>(node); }
const TreeNode* nodeOf(const TREE_NODE_INFO* node) { return reinterpret_cast<const TreeNode*>(node); }
StackItem* itemOf(EVAL_RESULT_INFO* item) { return reinterpret_cast<StackItem*>(item); }
StackItem* itemOf(TYPE_RESULT_INFO* item) { return reinterpret_cast<StackItem*>(item); }
TREE_NODE_INFO* infoOf(TreeNode* node) { return reinterpret_cast<TREE_NODE_INFO*>(node); }
const char* chars(const UBYTE1* p) { return reinterpret_cast<const char*>(p); }

// The handle of a result made current, recording a non-null context.
void makeCurrent(StackItem& result, CONTEXT_INFO* context) {
    // The state is reached through the result itself, so the entry works on the right handle even
    // when another one was current. Only the HandleState pointer is moved here, not
    // InternalRepresentation::current().
    HandleState& state = result.rep();
    if (context != nullptr) state._context = context;
    HandleState::makeCurrent(&state);
}

TYPE_INDEX engineIndex(const _TYPE_INDEX& index) {
    return TYPE_INDEX{reinterpret_cast<std::uintptr_t>(index.table), index.code};
}

// One entry's result text as it stands; an empty text has no buffer.
UBYTE1* held(ByteString& text) {
    // Shared by the entries as their empty string, so a caller gets a terminated text and not
    // null.
    static UBYTE1 empty[1] = {0};
    UBYTE1* p = text;
    return p != nullptr ? p : empty;
}

// The entry's result text replaced, kept until the entry runs again.
UBYTE1* keep(ByteString& text, const ByteString& value) {
    text = value;
    return held(text);
}

// The parts, non-null terminated strings, are copied into s before keep replaces the old text.
// That lets a parent be the same entry's previous result: "a.b" passed back with "c" gives
// "a.b.c".
ByteString joined(std::initializer_list<const char*> parts) {
    std::string s;
    for (const char* p : parts) s += p;
    return ByteString(s.data(), static_cast<unsigned>(s.size()));
}

void traceReturns(const char* name, unsigned number, const UBYTE1* text) {
    if (SVC::tracing()) SVC::fTrace(name, number, "returns \"%s\"", chars(text));
}

}  // namespace

// Built once per validation: while _treeRoot is set, resultType is ignored and the same root comes
// back. reset deletes it, so a new validation's type gets a new root.
RootTreeNode* InternalRepresentation::getTreeRoot(const TypeItem& resultType) {
    if (_treeRoot == nullptr) {
        _treeRoot = new RootTreeNode(resultType, _state);
        _treeRoot->setExpressionText(_expression);
    }
    return _treeRoot;
}

UBYTE2 DbgBuildRootNodeInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO** place) {
    EntryTrace trace("UBYTE2 DbgBuildRootNodeInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO**)", "(%d)", 83);
    // 15 means that no root was given, 14 that *place holds one.
    if (item == nullptr || place == nullptr) return 15;
    try {
        // The root of the handle's current validation result; a result its
        // handle no longer holds has none.
        InternalRepresentation* handle = handleOfValidationResult(itemOf(item));
        if (handle == nullptr || handle->_validationResult == nullptr) return 15;
        // The root's type is read through its own handle, whichever was current.
        handle->makeCurrent(nullptr);
        *place = infoOf(handle->getTreeRoot(handle->_validationResult->type()));
        return 14;
    } catch (...) {
        return 15;
    }
}

// Only traces. The root belongs to its handle and goes with reset, so deleting it here would leave
// _treeRoot dangling.
void DbgFreeTreeNodeInfo(TREE_NODE_INFO*) {
    EntryTrace trace("void DbgFreeTreeNodeInfo(TREE_NODE_INFO*)", "(%d)", 367);
}

UBYTE2 DbgQueryResultsRepsAndDataType(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE2* count, UBYTE2** classes,
                                      UBYTE2** reps, UBYTE2* defaultIndex, UBYTE1** typeName, UBYTE2* dataType) {
    EntryTrace trace("UBYTE2 DbgQueryResultsRepsAndDataType(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE2*, UBYTE2**, "
                     "UBYTE2**, UBYTE2*, UBYTE1**, UBYTE2*)",
                     "(%d)", 545);
    // 17 stands for an unknown result type. It is set first so that a null argument and a thrown
    // exception end in the same trace and return.
    UBYTE2 rc = 17;
    if (item != nullptr && node != nullptr && count != nullptr && classes != nullptr && reps != nullptr &&
        defaultIndex != nullptr && typeName != nullptr && dataType != nullptr) {
        try {
            // Types are read through the current handle, so the node sets its representation
            // before it is asked anything; the struct, array and class queries keep the same
            // order.
            nodeOf(node)->setInternalRepresentation();
            rc = nodeOf(node)->QueryResultType(*itemOf(item), *count, *classes, *reps, *defaultIndex, *typeName,
                                               *dataType);
        } catch (...) {
            rc = 17;
        }
    }
    // The values are traced only for an answer other than 17: with 17 the out pointers may be
    // null.
    if (rc == 17)
        SVC::pTrace("DbgQueryResultsRepsAndDataType(%d) returned %d (DBG_RESULT_TYPE_UNKNOWN)", 563, 17);
    else
        SVC::pTrace("DbgQueryResultsRepsAndDataType(%d) returned %d.  NumReps = %d; DataTypeIndex = %d;pTypeName = "
                    "\"%s\"",
                    565, rc, *count, *dataType, chars(*typeName));
    return rc;
}

// A narrower form of DbgQueryResultsRepsAndDataType: it forwards and drops the data type. The
// inner call is an entry too, so with tracing on its ENTER and EXIT lines appear nested, indented
// 2 more.
UBYTE2 DbgQueryResultType(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE2* count, UBYTE2** classes,
                          UBYTE2** reps, UBYTE2* defaultIndex, UBYTE1** typeName) {
    EntryTrace trace(
        "UBYTE2 DbgQueryResultType(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE2*, UBYTE2**, UBYTE2**, UBYTE2*, UBYTE1**)",
        "(%d)", 522);
    UBYTE2 rc = 17;
    if (item != nullptr && node != nullptr && count != nullptr && classes != nullptr && reps != nullptr &&
        defaultIndex != nullptr && typeName != nullptr) {
        UBYTE2 dataType = 0;
        rc = DbgQueryResultsRepsAndDataType(item, node, count, classes, reps, defaultIndex, typeName, &dataType);
    }
    if (rc == 17)
        SVC::pTrace("DbgQueryResultType(%d) returned %d (DBG_RESULT_TYPE_UNKNOWN)", 536, 17);
    else
        SVC::pTrace("DbgQueryResultType(%d) returned %d.  NumReps = %d; pTypeName = \"%s\"", 538, rc, *count,
                    chars(*typeName));
    return rc;
}

UBYTE2 DbgQueryStructInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO* node, UBYTE4* count) {
    EntryTrace trace("UBYTE2 DbgQueryStructInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE4*)", "(%d)", 572);
    if (node == nullptr || count == nullptr) return 19;
    try {
        nodeOf(node)->setInternalRepresentation();
        // The count goes through a local, so the caller's value changes only when the answer is
        // 18.
        unsigned n = 0;
        const UBYTE2 rc = nodeOf(node)->QueryStructInfo(n);
        if (rc == 18) *count = n;
        return rc;
    } catch (...) {
        return 19;
    }
}

UBYTE2 DbgQueryArrayInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO* node, UBYTE4* count, std::int32_t* bound) {
    EntryTrace trace("UBYTE2 DbgQueryArrayInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE4*, BYTE4*)", "(%d)", 443);
    if (node == nullptr || count == nullptr || bound == nullptr) return 21;
    try {
        nodeOf(node)->setInternalRepresentation();
        unsigned n = 0;
        // *bound is written whatever the code, and is 0 if the node set nothing; *count changes
        // only for 20. An exception leaves both alone.
        int second = 0;
        const UBYTE2 rc = nodeOf(node)->QueryArrayInfo(n, second);
        *bound = second;
        if (rc == 20) *count = n;
        return rc;
    } catch (...) {
        return 21;
    }
}

UBYTE2 DbgQueryClassInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE4* members, UBYTE4* bases,
                         CONTEXT_INFO** context, TYPE_INDEX* type) {
    EntryTrace trace(
        "UBYTE2 DbgQueryClassInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE4*, UBYTE4*, CONTEXT_INFO**, TYPE_INDEX*)",
        "(%d)", 459);
    if (item == nullptr || node == nullptr || members == nullptr || bases == nullptr || context == nullptr ||
        type == nullptr)
        return 23;
    try {
        nodeOf(node)->setInternalRepresentation();
        unsigned m = 0, b = 0;
        void* scope = nullptr;
        _TYPE_INDEX index;
        // Unlike the struct query, this one copies its four outputs whatever the code; only an
        // exception or a null argument leaves the caller's places untouched.
        const UBYTE2 rc = nodeOf(node)->QueryClassInfo(*itemOf(item), m, b, scope, index);
        *members = m;
        *bases = b;
        *context = static_cast<CONTEXT_INFO*>(scope);
        *type = engineIndex(index);
        return rc;
    } catch (...) {
        return 23;
    }
}

UBYTE2 Dbg2QueryStructElementInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO* node, unsigned long long index,
                                  TREE_NODE_INFO** child, UBYTE1** name) {
    EntryTrace trace("UBYTE2 Dbg2QueryStructElementInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO*, long long unsigned int, "
                     "TREE_NODE_INFO**, UBYTE1**)",
                     "(%d)", 1088);
    if (node == nullptr || child == nullptr || name == nullptr) return 25;
    try {
        nodeOf(node)->setInternalRepresentation();
        UpdateTreeNode* made = nullptr;
        // The name goes straight into the caller's place, so the node may write it even when the
        // answer is not 24; the child is handed over only with 24.
        const UBYTE2 rc = nodeOf(node)->QueryStructElementInfo(index, made, *name);
        if (rc == 24) *child = infoOf(made);
        return rc;
    } catch (...) {
        return 25;
    }
}

UBYTE2 Dbg2QueryArrayElementInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO* node, unsigned long long index,
                                 TREE_NODE_INFO** child) {
    EntryTrace trace("UBYTE2 Dbg2QueryArrayElementInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO*, long long unsigned int, "
                     "TREE_NODE_INFO**)",
                     "(%d)", 1012);
    if (node == nullptr || child == nullptr) return 27;
    try {
        nodeOf(node)->setInternalRepresentation();
        UpdateTreeNode* made = nullptr;
        const UBYTE2 rc = nodeOf(node)->QueryArrayElementInfo(index, made);
        if (rc == 26) *child = infoOf(made);
        return rc;
    } catch (...) {
        return 27;
    }
}

UBYTE2 DbgQueryClassDataMemInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO* node, unsigned int index, TREE_NODE_INFO** child,
                                UBYTE1** name) {
    static const char* const where =
        "UBYTE2 DbgQueryClassDataMemInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO*, unsigned int, TREE_NODE_INFO**, UBYTE1**)";
    EntryTrace trace(where, "(%d)", 499);
    if (node == nullptr || child == nullptr || name == nullptr) return 29;
    // rc lives outside the try so that the trace below reports an exception as 29 too. The null
    // check above returns before that trace.
    UBYTE2 rc = 29;
    try {
        nodeOf(node)->setInternalRepresentation();
        UpdateTreeNode* made = nullptr;
        rc = nodeOf(node)->QueryClassDataMemInfo(index, made, *name);
        if (rc == 28) *child = infoOf(made);
    } catch (...) {
        rc = 29;
    }
    if (SVC::tracing())
        SVC::fTrace(where, 508, "rc = %d; DataMemberIndex = %d, name = \"%s\"", rc, static_cast<int>(index),
                    rc == 28 ? chars(*name) : "??");
    return rc;
}

UBYTE2 DbgQueryClassBaseClassInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO* node, unsigned int index, TREE_NODE_INFO** child,
                                  UBYTE1** name, UBYTE4* flags) {
    static const char* const where = "UBYTE2 DbgQueryClassBaseClassInfo(TYPE_RESULT_INFO*, TREE_NODE_INFO*, unsigned "
                                     "int, TREE_NODE_INFO**, UBYTE1**, UBYTE4*)";
    EntryTrace trace(where, "(%d)", 475);
    if (node == nullptr || child == nullptr || name == nullptr || flags == nullptr) return 31;
    UBYTE2 rc = 31;
    try {
        nodeOf(node)->setInternalRepresentation();
        UpdateTreeNode* made = nullptr;
        unsigned attributes = 0;
        rc = nodeOf(node)->QueryClassBaseClassInfo(index, made, *name, attributes);
        *flags = attributes;
        if (rc == 30) *child = infoOf(made);
    } catch (...) {
        rc = 31;
    }
    if (SVC::tracing())
        SVC::fTrace(where, 485, "rc = %d; BaseClassIndex = %d, name = \"%s\"", rc, static_cast<int>(index),
                    rc == 30 ? chars(*name) : "??");
    return rc;
}

UBYTE2 DbgQueryActions(const TREE_NODE_INFO* node, UBYTE2* count, UBYTE2** list) {
    EntryTrace trace("UBYTE2 DbgQueryActions(const TREE_NODE_INFO*, UBYTE2*, UBYTE2**)", "(%d)", 427);
    if (node == nullptr || count == nullptr || list == nullptr) return 76;
    try {
        return nodeOf(node)->QueryActions(*count, *list);
    } catch (...) {
        return 76;
    }
}

UBYTE2 DbgFormatTreeValue(TREE_NODE_INFO* node, unsigned short rep, EVAL_RESULT_INFO* result, UBYTE1** text) {
    static const char* const where =
        "UBYTE2 DbgFormatTreeValue(TREE_NODE_INFO*, short unsigned int, EVAL_RESULT_INFO*, UBYTE1**)";
    EntryTrace trace(where, "(%d)", 304);
    UBYTE2 rc = 41;
    if (node != nullptr && result != nullptr && text != nullptr) {
        try {
            makeCurrent(*itemOf(result), nullptr);
            const char* formatted = nullptr;
            // The downcast is unchecked, so node must really be a FormatTreeNode. Only the pointer
            // to the text is passed on, whatever rc is; nothing is copied here.
            rc = static_cast<FormatTreeNode*>(nodeOf(node))->FormatValue(rep, *itemOf(result), formatted);
            *text = reinterpret_cast<UBYTE1*>(const_cast<char*>(formatted));
        } catch (const InvalidOp& e) {
            // An incomplete symbol gets its own code, 73, so the engine can tell it from a plain
            // failure, 41. This handler has to stand before the catch-all.
            rc = e.code() == InvalidOp::RTRC_IncompleteSymbol ? 73 : 41;
        } catch (...) {
            rc = 41;
        }
    }
    // 38 is the success code, and only then is *text read. With a null text pointer rc is still
    // 41, so it is not dereferenced.
    if (SVC::tracing())
        SVC::fTrace(where, 331, "rc = %d; Tree value = \"%s\"", rc, rc == 38 ? chars(*text) : "??");
    return rc;
}

UBYTE2 DbgUpdateTreeValue(CONTEXT_INFO* context, EVAL_RESULT_INFO* result, TREE_NODE_INFO* node, unsigned short rep,
                          UBYTE1* value) {
    static const char* const where =
        "UBYTE2 DbgUpdateTreeValue(CONTEXT_INFO*, EVAL_RESULT_INFO*, TREE_NODE_INFO*, short unsigned int, UBYTE1*)";
    EntryTrace trace(where, "(%d)", 740);
    // An empty value counts as a failure, 48, just like a null argument, and returns before the
    // outcome trace.
    if (context == nullptr || result == nullptr || node == nullptr || value == nullptr || value[0] == 0) return 48;
    UBYTE2 rc = 48;
    unsigned number = 767;
    const char* said = "Failed";
    try {
        makeCurrent(*itemOf(result), context);
        // Needs DbgInitialize to have run, since that installs the compiler that updates use for
        // their texts. The downcast is unchecked, so node must be an UpdateTreeNode.
        rc = static_cast<UpdateTreeNode*>(nodeOf(node))->update(context, rep, value, *itemOf(result));
        switch (rc) {
            case 46: number = 754, said = "Successful"; break;
            case 47: number = 757, said = "Bad Value"; break;
            case 49: number = 760, said = "Not Supported"; break;
            case 66: number = 763, said = "Not Updatable"; break;
            // A code outside the four is reported as 48: an rc of 50, say, traces as number 767,
            // Failed, and returns 48.
            default: rc = 48; break;
        }
    } catch (...) {
        rc = 48;
        number = 773;
        said = "Exception caught";
    }
    if (SVC::tracing()) SVC::fTrace(where, number, "%s", said);
    return rc;
}

UBYTE2 DbgQueryTypes(UBYTE4* count, UBYTE4** list, unsigned int language) {
    EntryTrace trace("UBYTE2 DbgQueryTypes(UBYTE4*, UBYTE4**, unsigned int)", "(%d)", 602);
    try {
        // This entry and the next two work on the DebugType instance, not on a handle, and so take
        // no node or result. An exception becomes 51 here, 53 and 55 there.
        return DebugType::instance().QueryTypes(*count, *list, language);
    } catch (...) {
        return 51;
    }
}

UBYTE2 DbgQueryTypeRepresentations(unsigned int type, UBYTE4* count, UBYTE4** list) {
    EntryTrace trace("UBYTE2 DbgQueryTypeRepresentations(unsigned int, UBYTE4*, UBYTE4**)", "(%d)", 588);
    if (count == nullptr || list == nullptr) return 53;
    try {
        return DebugType::instance().QueryTypeRepresentations(type, *count, *list);
    } catch (...) {
        return 53;
    }
}

UBYTE2 DbgSetDefaultRep(unsigned int type, unsigned int rep) {
    EntryTrace trace("UBYTE2 DbgSetDefaultRep(unsigned int, unsigned int)", "(%d)", 655);
    try {
        return DebugType::instance().SetDefaultRep(type, rep);
    } catch (...) {
        return 55;
    }
}

UBYTE1* DbgStructElementFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1* parent, UBYTE1* member) {
    EntryTrace trace("UBYTE1* DbgStructElementFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1*, UBYTE1*)", "(%d)",
                     668);
    // Each full-name entry has its own never-deleted text, so its answer survives calls to the
    // others and is replaced only by its own next call.
    static ByteString* const text = new ByteString();
    // This entry answers null on a null argument or an exception; the other name entries answer
    // with a text.
    if (parent == nullptr || member == nullptr) return nullptr;
    try {
        return keep(*text, joined({chars(parent), ".", chars(member)}));
    } catch (...) {
        return nullptr;
    }
}

UBYTE1* DbgClassDataMemberFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1* parent, UBYTE1* member) {
    static const char* const where =
        "UBYTE1* DbgClassDataMemberFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1*, UBYTE1*)";
    EntryTrace trace(where, "(%d)", 141);
    static ByteString* const text = new ByteString();
    // With a null argument the answer is the text left by the previous call, or the empty string
    // at first. An exception in the join clears it.
    UBYTE1* answer = held(*text);
    try {
        if (parent != nullptr && member != nullptr) answer = keep(*text, joined({chars(parent), ".", chars(member)}));
    } catch (...) {
        answer = keep(*text, ByteString());
    }
    traceReturns(where, 154, answer);
    return answer;
}

UBYTE1* DbgClassBaseClassFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO* node, UBYTE1* parent, UBYTE1* base) {
    static const char* const where =
        "UBYTE1* DbgClassBaseClassFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1*, UBYTE1*)";
    EntryTrace trace(where, "(%d)", 118);
    static ByteString* const text = new ByteString();
    // For a type named Base and a parent d the answer is (*((Base*)&d)), a cast through the
    // address that selects the base part. The type name comes from the node; base is only checked
    // for null. A null argument gives the previous text again.
    UBYTE1* answer = held(*text);
    try {
        if (node != nullptr && parent != nullptr && base != nullptr)
            answer = keep(*text, joined({"(*((", nodeOf(node)->shortTypeName(), "*)&", chars(parent), "))"}));
    } catch (...) {
        answer = keep(*text, ByteString());
    }
    traceReturns(where, 134, answer);
    return answer;
}

UBYTE1* DbgArrayElementFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1* parent, int n) {
    EntryTrace trace("UBYTE1* DbgArrayElementFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1*, int)", "(%d)", 47);
    static ByteString* const text = new ByteString();
    // Unlike in the class-name entries, a null parent empties the text.
    if (parent == nullptr) return keep(*text, ByteString());
    try {
        char index[32];
        // Element numbers start at 1 and C++ indexes at 0: n = 1 gives [0] and n = 5 gives [4].
        // Subtracting as unsigned avoids signed overflow for the lowest int. The 32 bytes hold the
        // longest int with its brackets, 13 characters, and the terminator.
        std::snprintf(index, sizeof index, "[%d]", static_cast<int>(static_cast<unsigned>(n) - 1u));
        return keep(*text, joined({chars(parent), index}));
    } catch (...) {
        return keep(*text, ByteString());
    }
}

UBYTE1* DbgDerefPointerFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1* parent) {
    static const char* const where = "UBYTE1* DbgDerefPointerFullName(TYPE_RESULT_INFO*, TREE_NODE_INFO*, UBYTE1*)";
    EntryTrace trace(where, "(%d)", 161);
    static ByteString* const text = new ByteString();
    UBYTE1* answer = held(*text);
    try {
        // A parent p gives *p, with no parentheses added; a.b gives *a.b, which C++ reads as
        // *(a.b).
        if (parent != nullptr) answer = keep(*text, joined({"*", chars(parent)}));
    } catch (...) {
        answer = keep(*text, ByteString());
    }
    traceReturns(where, 172, answer);
    return answer;
}

UBYTE1* DbgBuildTypeFullName(CONTEXT_INFO*, _TYPE_INDEX type) {
    static const char* const where = "UBYTE1* DbgBuildTypeFullName(CONTEXT_INFO*, _TYPE_INDEX)";
    EntryTrace trace(where, "(%d)", 100);
    static ByteString* const text = new ByteString();
    UBYTE1* answer = nullptr;
    try {
        // Types are read through the current handle; without one there is nothing to read them by.
        answer = keep(*text, ByteString());
        // Without a current handle, or with a type that has no name, the emptied text is the
        // answer and not an older name: the text was cleared before this test.
        if (HandleState::current() != nullptr) {
            const TypeItem item(type);
            const char* name = item.demangledTypeName();
            if (name != nullptr) answer = keep(*text, ByteString(name, static_cast<unsigned>(std::strlen(name))));
        }
    } catch (...) {
        answer = keep(*text, ByteString());
    }
    traceReturns(where, 111, answer);
    return answer;
}

UBYTE1* DbgMakeUnambiguousFullName(UBYTE1* expression) {
    static const char* const where = "UBYTE1* DbgMakeUnambiguousFullName(UBYTE1*)";
    EntryTrace trace(where, "(%d)", 410);
    static ByteString* const text = new ByteString();
    UBYTE1* answer = nullptr;
    try {
        // The parentheses keep a later suffix on the whole expression: *p becomes (*p), so adding
        // .x gives (*p).x, while *p.x would mean *(p.x).
        answer = keep(*text, joined({"(", chars(expression), ")"}));
    } catch (...) {
        answer = keep(*text, ByteString());
    }
    traceReturns(where, 420, answer);
    return answer;
}

UBYTE2 Dbg2CalcStackItemAddress(CONTEXT_INFO* context, EVAL_RESULT_INFO* result, TREE_NODE_INFO* node,
                                EE_ADDR* address, TYPE_INDEX* type) {
    EntryTrace trace("UBYTE2 Dbg2CalcStackItemAddress(CONTEXT_INFO*, EVAL_RESULT_INFO*, TREE_NODE_INFO*, EE_ADDR*, "
                     "TYPE_INDEX*)",
                     "(%d)", 992);
    if (context == nullptr || result == nullptr || node == nullptr || address == nullptr || type == nullptr) return 57;
    try {
        makeCurrent(*itemOf(result), context);
        _TYPE_INDEX index;
        const UBYTE2 rc = nodeOf(node)->calcStackItemAddress(context, *itemOf(result), *address, index);
        if (rc == 56) *type = engineIndex(index);
        return rc;
    } catch (...) {
        return 57;
    }
}

UBYTE2 DbgQueryMemberFunctionAddr(const char* name, const TREE_NODE_INFO* node, EE_ADDR* address) {
    static const char* const where = "DbgQueryMemberFunctionAddr";
    EntryTrace trace("UBYTE2 DbgQueryMemberFunctionAddr(const char*, const TREE_NODE_INFO*, EE_ADDR*)", "(%d)", 1030);
    // Cleared before the checks, so that a failure leaves 0 as the address and not an old value.
    if (address != nullptr) address->value64 = 0;
    if (name == nullptr || node == nullptr || address == nullptr) return 74;
    try {
        nodeOf(node)->setInternalRepresentation();
        // Two lookups lead to the address: the member is found in the scope of the node's class,
        // then its symbol is searched by name from the file scope.
        ScopeItem* scope = ScopeItem::getClassScope(*nodeOf(node)->typeOfDataItem(), nullptr);
        if (scope == nullptr) {
            if (SVC::tracing()) SVC::fTrace(where, 1048, "Class scope not found");
            return 74;
        }
        const TypeItem member = scope->findClassMember(name, ScopeItem::FindMemberFunction);
        const TYPE_ENTRY* entry = member.index().isEmpty() ? nullptr : member.typeEntry();
        ScopeItem* file = ScopeItem::fileScope();
        // A member of another kind under that name, or a missing file scope, falls through to the
        // trace and 74.
        if (entry != nullptr && entry->NodeType == TE_MEMBERFUNCTION && file != nullptr) {
            // The mangled name is preferred because overloads share the plain name and could not
            // be told apart by it.
            const char* symbolName =
                entry->memberfunction.mangledName != nullptr ? entry->memberfunction.mangledName : entry->memberfunction.name;
            const SYMBOL_ENTRY* symbol =
                symbolName == nullptr ? nullptr
                                      : SVC::ExprSearchForSymbolEntry(file->context(),
                                                                      reinterpret_cast<const UBYTE1*>(symbolName), 1,
                                                                      0x10000);
            // The kind is checked because body.memberFunction, read below, is meaningful only for
            // a member function symbol.
            if (symbol != nullptr && symbol->kind == SE_MEMBER_FUNCTION) {
                const SEmemberFunction& f = symbol->body.memberFunction;
                const DebuggeeAddress base(SVC::Expr2MapSection(file->context(), f.section));
                // The offset within the section is stored in two halves. With base 0x10000,
                // addressHigh 1 and addressLow 0x2000 the sum is 0x100012000. The cast widens the
                // high half first, as shifting a 32-bit value by 32 is undefined.
                address->value64 = base.addr() + ((static_cast<std::uint64_t>(f.addressHigh) << 32) | f.addressLow);
                return 73;
            }
        }
        if (SVC::tracing()) SVC::fTrace(where, 1067, "A valid symbol could not be found");
        return 74;
    } catch (...) {
        return 74;
    }
}

int DbgResultAddressPossible(EXPR_INT_REP* handle, CONTEXT_INFO*) {
    EntryTrace trace("int DbgResultAddressPossible(EXPR_INT_REP*, CONTEXT_INFO*)", "(%d)", 622);
    InternalRepresentation* h = reinterpret_cast<InternalRepresentation*>(handle);
    if (h == nullptr) return 0;
    if (h->_validationResult == nullptr) {
        if (SVC::tracing()) SVC::fTrace("DbgResultAddressPossible", 632, "No Validation result available");
        return 0;
    }
    // Types are read through the current handle: without one, no address.
    // Nothing thrown here may reach the engine.
    try {
        if (HandleState::current() == nullptr) return 0;
        const TypeItem& type = h->_validationResult->type();
        // The flags are set before they are read; Dbg2ResultAddress keeps the same order.
        type.setTypeFlags();
        // A reference is judged by what it refers to: a stack item of the referent type is made
        // just to be asked, then freed. If none can be made the answer is 0.
        if (!type.flags().isReference) return h->_validationResult->mayBeAddress() ? 1 : 0;
        std::unique_ptr<StackItem> target(RuntimeStack::makeStackItem(type.referent()));
        return target && target->mayBeAddress() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

UBYTE2 Dbg2ResultAddress(EXPR_INT_REP* handle, CONTEXT_INFO* context, EE_ADDR* address) {
    EntryTrace trace("UBYTE2 Dbg2ResultAddress(EXPR_INT_REP*, CONTEXT_INFO*, EE_ADDR*)", "(%d)", 1107);
    InternalRepresentation* h = reinterpret_cast<InternalRepresentation*>(handle);
    if (h == nullptr || h->_validationResult == nullptr) return 63;
    std::unique_ptr<StackItem> value, target;
    // Tells the handler whether the exception came from reading a reference's target, answered
    // with 65, or from anywhere else, answered with 63.
    bool loading = false;
    try {
        h->makeCurrent(context);
        EVAL_RESULT_INFO* evaluated = nullptr;
        UBYTE1* text = nullptr;
        const UBYTE2 rc = DbgEvaluateExpr(handle, context, &evaluated, &text);
        // Taken over before the codes are looked at, so that an item that came with a failure is
        // freed too.
        value.reset(itemOf(evaluated));
        // 35 and 36 from the evaluation pass on as 64 and 65; any other code but 32, or a missing
        // item, is 63.
        if (rc == 35) return 64;
        if (rc == 36) return 65;
        if (rc != 32 || !value) return 63;
        const int width = HandleState::current()->_addr32 != 0 ? 4 : 8;
        // For a result that is not a reference, the value itself is the address returned: a
        // pointer holding 0x2000 yields 0x2000.
        DebuggeeAddress a(value->asUnsigned(), width);
        const TypeItem& type = value->type();
        type.setTypeFlags();
        if (type.flags().isReference) {
            target.reset(RuntimeStack::makeStackItem(type.referent()));
            if (!target) return 63;
            loading = true;
            // A reference needs one more read: a says where the target lies, and the value loaded
            // from there replaces it. If a is 0x1000 and the target there holds 0x2000, the answer
            // is 0x2000.
            target->load(DebuggeeLocation(a));
            a = DebuggeeAddress(target->asUnsigned(), width);
            loading = false;
        }
        *address = a.eeAddr();
        return 61;
    } catch (...) {
        return loading ? 65 : 63;
    }
}
