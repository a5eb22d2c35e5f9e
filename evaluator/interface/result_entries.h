// The entry points over result trees and the data-type table, and the
// full-name and address entries: argument checks, the handle made current,
// failures turned into codes.
#ifndef EVALUATOR_INTERFACE_RESULT_ENTRIES_H
#define EVALUATOR_INTERFACE_RESULT_ENTRIES_H

#include "engine/language/evaluator_plugin_types.h"
#include "evaluator/services/svc.h"

// Declares the calls made on an evaluated expression: queries that walk its result tree from a
// root node to children, formatting and updating of a node's value, the data-type table, and the
// full names and addresses of nodes. Results and nodes pass as opaque pointers, and most entries
// return a UBYTE2 code and deliver data through pointer arguments. Success codes differ from entry
// to entry, for example 20 for an array query and 26 for an array element, so a caller must
// compare with the code of the entry it called, not with zero.
struct TREE_NODE_INFO;
struct TYPE_RESULT_INFO;
struct EVAL_RESULT_INFO;

struct EXPR_INT_REP;

UBYTE2 DbgBuildRootNodeInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO** place);
void DbgFreeTreeNodeInfo(TREE_NODE_INFO* node);
UBYTE2 DbgQueryResultsRepsAndDataType(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE2* count, UBYTE2** classes,
                                      UBYTE2** reps, UBYTE2* defaultIndex, UBYTE1** typeName, UBYTE2* dataType);
UBYTE2 DbgQueryResultType(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE2* count, UBYTE2** classes,
                          UBYTE2** reps, UBYTE2* defaultIndex, UBYTE1** typeName);
UBYTE2 DbgQueryStructInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE4* count);
// For a 12-byte array of 4-byte integers, count becomes 12 / 4 = 3 and bound, the lowest
// subscript, 0.
UBYTE2 DbgQueryArrayInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE4* count, std::int32_t* bound);
UBYTE2 DbgQueryClassInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE4* members, UBYTE4* bases,
                         CONTEXT_INFO** context, TYPE_INDEX* type);
UBYTE2 Dbg2QueryStructElementInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, unsigned long long index,
                                  TREE_NODE_INFO** child, UBYTE1** name);
// The index counts from 1, whatever the array's lower bound: index 2 yields the element at byte
// offset 4 of an array of 4-byte integers.
UBYTE2 Dbg2QueryArrayElementInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, unsigned long long index,
                                 TREE_NODE_INFO** child);
UBYTE2 DbgQueryClassDataMemInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, unsigned int index,
                                TREE_NODE_INFO** child, UBYTE1** name);
UBYTE2 DbgQueryClassBaseClassInfo(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, unsigned int index,
                                  TREE_NODE_INFO** child, UBYTE1** name, UBYTE4* flags);
UBYTE2 DbgQueryActions(const TREE_NODE_INFO* node, UBYTE2* count, UBYTE2** list);
UBYTE2 DbgFormatTreeValue(TREE_NODE_INFO* node, unsigned short rep, EVAL_RESULT_INFO* result, UBYTE1** text);
UBYTE2 DbgUpdateTreeValue(CONTEXT_INFO* context, EVAL_RESULT_INFO* result, TREE_NODE_INFO* node, unsigned short rep,
                          UBYTE1* value);

UBYTE2 DbgQueryTypes(UBYTE4* count, UBYTE4** list, unsigned int language);
UBYTE2 DbgQueryTypeRepresentations(unsigned int type, UBYTE4* count, UBYTE4** list);
UBYTE2 DbgSetDefaultRep(unsigned int type, unsigned int rep);

// The name builders return text kept by the entry, so a later call of the same entry replaces it;
// copy it to keep it.
UBYTE1* DbgStructElementFullName(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE1* parent, UBYTE1* member);
UBYTE1* DbgClassDataMemberFullName(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE1* parent, UBYTE1* member);
UBYTE1* DbgClassBaseClassFullName(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE1* parent, UBYTE1* base);
// n counts from 1 like the element index, so parent a with n 3 gives a[2].
UBYTE1* DbgArrayElementFullName(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE1* parent, int n);
UBYTE1* DbgDerefPointerFullName(TYPE_RESULT_INFO* item, TREE_NODE_INFO* node, UBYTE1* parent);
UBYTE1* DbgBuildTypeFullName(CONTEXT_INFO* context, _TYPE_INDEX type);
UBYTE1* DbgMakeUnambiguousFullName(UBYTE1* text);
UBYTE2 Dbg2CalcStackItemAddress(CONTEXT_INFO* context, EVAL_RESULT_INFO* result, TREE_NODE_INFO* node,
                                EE_ADDR* address, TYPE_INDEX* type);
int DbgResultAddressPossible(EXPR_INT_REP* handle, CONTEXT_INFO* context);
UBYTE2 Dbg2ResultAddress(EXPR_INT_REP* handle, CONTEXT_INFO* context, EE_ADDR* address);
// On failure value64 of the address is set to 0 while bits stays as the caller set it.
UBYTE2 DbgQueryMemberFunctionAddr(const char* name, const TREE_NODE_INFO* node, EE_ADDR* address);

#endif
