// Test-side writer of request and reply bodies of the expression, storage,
// register, stack, part, entry, context, view, thread and type commands,
// laid out as the engine reads and writes them. Bodies are Items: their
// offsets are fixed when placed behind a request (8) or reply (24) header.
#ifndef TOOLS_PKTVIEW_TESTS_COMMAND_WRITER_H
#define TOOLS_PKTVIEW_TESTS_COMMAND_WRITER_H

#include <string>
#include <vector>

#include "tools/pktview/tests/log_writer.h"

namespace log_writer {

inline std::string req(uint32_t code, const Item& body) { return request(code, body.bytes(8)); }
inline std::string rep(uint32_t code, const Item& body) { return reply(code, 0, 0, body.bytes(24)); }

// A monitor id: 2 bytes up to level 308, 4 bytes above.
inline Item& monitorId(Item& i, int level, uint32_t id) { return level > 308 ? i.u32(id) : i.u16(id); }

// An expression (address) block: offset of the context (none: 0), offset
// of the text, the thread, one word not read.
struct ExpressionBlock {
    bool hasContext = true;
    Context context{0, 1, 0, 0};
    std::string text;
    uint32_t du = 0, stack = 0;
};
inline void expressionBlock(Item& i, const ExpressionBlock& b) {
    if (b.hasContext) i.deferred(context(b.context));
    else i.u32(0);
    i.text(b.text).u32(b.du).u32(b.stack);
}
// An offset word to an expression block, the block placed right behind
// the fields that the caller writes before calling `finish`.
struct BlockRef {
    size_t word;
};
inline BlockRef blockRef(Item& i) { return {i.placeholder()}; }
inline void finish(Item& i, BlockRef ref, const ExpressionBlock& b) {
    i.pointHere(ref.word);
    expressionBlock(i, b);
}

// Expression create: attribute byte, reserved byte, type, record offset,
// module, part and file texts; from 306 on a statement text.
struct ExpressionRequest {
    uint32_t attributes = 0x80, type = 0;
    bool record = true;
    ExpressionBlock block;
    std::string module, part, file, statement;
};
inline Item expressionRequest(int level, const ExpressionRequest& e) {
    Item i;
    i.u8(e.attributes).u8(0).u16(e.type);
    const size_t at = i.placeholder();
    i.text(e.module).text(e.part).text(e.file);
    if (level >= 306) i.text(e.statement);
    if (e.record) {
        i.pointHere(at);
        expressionBlock(i, e.block);
    }
    return i;
}
inline Item monitorNodes(int level, uint32_t id, const std::vector<uint32_t>& words) {
    Item i;
    monitorId(i, level, id);
    for (uint32_t w : words) i.u32(w);
    return i;
}
inline Item valueModify(int level, uint32_t id, uint32_t node, const std::string& value) {
    Item i;
    monitorId(i, level, id).u32(node).text(value);
    return i;
}
inline Item repTypeSet(int level, uint32_t id, uint32_t node, uint32_t representation) {
    Item i;
    monitorId(i, level, id).u32(node).u16(representation);
    return i;
}
inline Item localVariable(uint32_t du, uint32_t entry) {
    Item i;
    return i.u32(du).u16(entry);
}

struct Global {
    std::string name, qualified;
};
// Count, offset of the first entry (36), 0; entries of 0, name, qualified.
inline Item globalListReply(const std::vector<Global>& globals, uint32_t third = 0, uint32_t flag = 0) {
    Item i;
    i.u32(uint32_t(globals.size()));
    const size_t first = i.placeholder();
    i.u32(third);
    i.pointHere(first);
    for (const Global& g : globals) i.u32(flag).text(g.name).text(g.qualified);
    return i;
}

struct DataType {
    std::string name;
    std::vector<uint32_t> representations;
    uint32_t defaultIndex;
};
// N; an offset table when N > 1; entries of index, name, R, default
// position and the offset of R representation numbers.
inline Item typesReply(const std::vector<DataType>& types) {
    Item i;
    i.u32(uint32_t(types.size()));
    std::vector<size_t> table;
    if (types.size() > 1)
        for (size_t k = 0; k < types.size(); ++k) table.push_back(i.placeholder());
    for (size_t k = 0; k < types.size(); ++k) {
        if (!table.empty()) i.pointHere(table[k]);
        const DataType& t = types[k];
        i.u32(uint32_t(k)).text(t.name).u32(uint32_t(t.representations.size())).u32(t.defaultIndex);
        std::string block;
        for (uint32_t r : t.representations) block += be32(r);
        if (block.empty()) i.u32(0);
        else i.deferred(block);
    }
    return i;
}

struct Named {
    uint32_t number;
    std::string name;
};
// G, table offset (0 without groups), D, the D default numbers, then the
// table of number and name.
inline Item registerDetailsReply(const std::vector<Named>& groups, const std::vector<uint32_t>& defaults) {
    Item i;
    i.u32(uint32_t(groups.size()));
    const size_t table = i.placeholder();
    i.u32(uint32_t(defaults.size()));
    for (uint32_t d : defaults) i.u32(d);
    if (!groups.empty()) i.pointHere(table);
    for (const Named& g : groups) i.u32(g.number).text(g.name);
    return i;
}

struct Column {
    uint32_t number;
    std::string name;
    uint32_t first, second;
};
inline Item stackDetailsReply(const std::vector<Column>& columns, const std::vector<uint32_t>& defaults) {
    Item i;
    i.u32(uint32_t(columns.size()));
    const size_t table = i.placeholder();
    i.u32(uint32_t(defaults.size()));
    for (uint32_t d : defaults) i.u32(d);
    if (!columns.empty()) i.pointHere(table);
    for (const Column& c : columns) i.u32(c.number).text(c.name).u32(c.first).u32(c.second);
    return i;
}
// The engine's eight stack columns.
inline Item engineStackDetails() {
    return stackDetailsReply({{1, "Entry Number", 0, 1},
                              {2, "Function", 1, 1},
                              {3, "Source", 1, 1},
                              {4, "Return address", 2, 2},
                              {5, "Recursion", 0, 0},
                              {6, "Variable Base", 0, 0},
                              {7, "Stack Base", 0, 0},
                              {8, "Size", 0, 2}},
                             {2, 3});
}

// Storage2: first and last line, address and unit style, units, attributes,
// offset of the address block (0: none).
struct StorageRequest {
    int32_t first = -1, last = 4;
    uint32_t addressStyle = 1, unitStyle = 8, units = 4, attributes = 0xC0000000;
    bool hasBlock = true;
    ExpressionBlock block;
};
inline Item storage2(const StorageRequest& s) {
    Item i;
    i.u32(uint32_t(s.first)).u32(uint32_t(s.last)).u16(s.addressStyle).u16(s.unitStyle).u32(s.units).u32(s.attributes);
    if (!s.hasBlock) return i.u32(0);
    finish(i, blockRef(i), s.block);
    return i;
}
inline Item storageRange(uint32_t id, const StorageRequest& s) {
    Item i;
    i.u16(id).u32(uint32_t(s.first)).u32(uint32_t(s.last)).u32(s.attributes);
    if (!s.hasBlock) return i.u32(0);
    finish(i, blockRef(i), s.block);
    return i;
}
inline Item storageStyle(uint32_t id, uint32_t addressStyle, uint32_t unitStyle, uint32_t units,
                         const std::string& address, uint32_t skipped1 = 0, uint32_t skipped2 = 0) {
    Item i;
    return i.u16(id).u16(addressStyle).u16(unitStyle).u32(units).text(address).u32(skipped1).u32(skipped2);
}
inline Item storageUpdate(uint32_t id, const std::string& address, uint32_t line, uint32_t unit, uint32_t column,
                          const std::string& text, uint32_t skipped = 0) {
    Item i;
    return i.u16(id).text(address).u32(line).u32(unit).u32(column).u32(skipped).text(text);
}
inline Item putBlock(const std::string& address, const std::string& data) {
    Item i;
    i.text(address).u32(uint32_t(data.size()));
    return data.empty() ? i.u32(0) : i.deferred(data);
}

struct Block {
    uint32_t length, flag;
    std::string data;  // sent when bit 0 of the flag is set
};
// N, offset of the first entry (0 when N is 0), 16 zero bytes, entries of
// length, flag, 11 zero bytes and the data.
inline Item getBlockReply(const std::vector<Block>& blocks) {
    Item i;
    i.u32(uint32_t(blocks.size()));
    const size_t first = i.placeholder();
    i.raw(std::string(16, '\0'));
    if (!blocks.empty()) i.pointHere(first);
    for (const Block& b : blocks) {
        i.u32(b.length).u8(b.flag).raw(std::string(11, '\0'));
        if (b.flag & 1) i.raw(b.data);
    }
    return i;
}
inline Item convertReply(const std::string& address, uint32_t size, uint32_t format = 0) {
    Item i;
    return i.text(address).u8(size).u8(format).raw(std::string(10, '\0'));
}

// Part get: N; one record in place (attribute byte, text offset), or N
// record offsets, the records, then the texts.
struct Line {
    uint32_t attributes;
    std::string text;
};
inline Item partGetReply(const std::vector<Line>& lines) {
    Item i;
    i.u32(uint32_t(lines.size()));
    std::vector<size_t> table;
    if (lines.size() >= 2)
        for (size_t k = 0; k < lines.size(); ++k) table.push_back(i.placeholder());
    for (size_t k = 0; k < lines.size(); ++k) {
        if (!table.empty()) i.pointHere(table[k]);
        i.u8(lines[k].attributes).text(lines[k].text);
    }
    return i;
}

// Entry search: count, offsets for two or more, records of id, name,
// demangled name, a zero word and the entry's context.
struct Entry {
    uint32_t id;
    std::string name, demangled;
    Context where;
};
inline Item entrySearchReply(const std::vector<Entry>& entries) {
    Item i;
    i.u32(uint32_t(entries.size()));
    std::vector<size_t> table;
    if (entries.size() >= 2)
        for (size_t k = 0; k < entries.size(); ++k) table.push_back(i.placeholder());
    for (size_t k = 0; k < entries.size(); ++k) {
        if (!table.empty()) i.pointHere(table[k]);
        const Entry& e = entries[k];
        i.u32(e.id).text(e.name).text(e.demangled).u32(0).raw(context(e.where));
    }
    return i;
}

// Count and offset (0 when empty) of the ids that follow directly.
inline Item qualifiedReply(const std::vector<uint32_t>& ids) {
    Item i;
    i.u32(uint32_t(ids.size()));
    const size_t at = i.placeholder();
    if (!ids.empty()) i.pointHere(at);
    for (uint32_t id : ids) i.u32(id);
    return i;
}

// View search path: count and the offset of the texts one after another.
inline Item searchPathReply(const std::vector<std::string>& paths) {
    Item i;
    i.u32(uint32_t(paths.size()));
    std::string block;
    for (const std::string& p : paths) block += text16(p);
    return block.empty() ? i.u32(0) : i.deferred(block);
}

inline Item viewFileInfo(uint32_t part, uint32_t view, uint32_t file, uint32_t longest, uint32_t first,
                         uint32_t count, const std::string& shown, const std::string& compiled, uint32_t flags) {
    Item i;
    return i.u16(part).u16(view).u32(file).u32(longest).u32(first).u32(count).text(shown).text(compiled).u8(flags);
}

}  // namespace log_writer

#endif
