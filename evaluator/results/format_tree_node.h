// FormatTreeNode: a result-tree node that renders its value as text in a
// representation (hexadecimal, decimal, character, string, floating point,
// pointer forms, boolean), with C's escapes and literal syntax.
#ifndef EVALUATOR_RESULTS_FORMAT_TREE_NODE_H
#define EVALUATOR_RESULTS_FORMAT_TREE_NODE_H

#include <string>

#include "evaluator/results/tree_node.h"
#include "evaluator/runtime/stack_item_complex.h"

class FormatTreeNode : public TreeNode {
public:
    FormatTreeNode(const TypeItem& type, const char* name, unsigned int offset) : TreeNode(type, name, offset) {}
    FormatTreeNode(const TypeItem& type, const TypeItem& baseEntryType, const char* name)
        : TreeNode(type, baseEntryType, name) {}

    // 38 with the text, 41 with "" when the node has no value in rep. The
    // text stays valid until the next call on any node.
    virtual unsigned short FormatValue(int rep, StackItem& result, const char*& text) const;

    ByteString format(int rep) const;
    ByteString formatPrimitive(int rep, unsigned int number) const;
    ByteString formatBitstring(int rep) const;
    ByteString formatEnum(int rep) const;
    ByteString formatAddress(DebuggeeAddress& address, int rep) const;
    ByteString formatAddress(DebuggeeAddress& address, int rep, const TypeItem& target) const;

    static ByteString formatS1(signed char value, int rep);
    static ByteString formatS2(short value, int rep);
    static ByteString formatS4(int value, int rep);
    static ByteString formatS8(long long value, int rep);
    static ByteString formatU1(unsigned char value, int rep);
    static ByteString formatU2(unsigned short value, int rep);
    static ByteString formatU4(unsigned int value, int rep);
    static ByteString formatU8(unsigned long long value, int rep);
    static ByteString formatF(float& value, int rep);
    static ByteString formatD(double& value, int rep);
    // A long double as the debuggee holds it: 16 bytes, a pair of doubles.
    static ByteString formatLD(const void* bytes, int rep);
    static ByteString formatComplexF(const ComplexF& value, int rep);
    static ByteString formatComplexD(const ComplexD& value, int rep);
    static ByteString formatComplexLD(const ComplexLD& value, int rep);
    static ByteString formatFloatAsFloat(int digits, long double value);
    // "0x" and two digits per byte in memory order.
    static ByteString formatFloatAsHex(int size, const void* bytes);
    static char* formatBoolean(char* buffer, int value);
    // The escaped character, in a static buffer that the next call overwrites.
    static const wchar_t* formatSBCSchar(unsigned char c);
    static const wchar_t* formatDBCSchar(unsigned long long c);
    // A narrow string as a C literal, decoded in the locale's multibyte encoding.
    static ByteString formatString(const char* s, unsigned int length);
    // A wide string of 2-, 4- or 8-byte big-endian characters as an L literal.
    static ByteString formatWchar(const void* p, unsigned int charSize, unsigned int byteCount);

private:
    // n bytes of the node's data; RTRC_Other when they pass its holder's end.
    const unsigned char* data(unsigned n) const;
    // The width of the addresses in the node's data.
    unsigned addressWidth() const;
};

#endif
