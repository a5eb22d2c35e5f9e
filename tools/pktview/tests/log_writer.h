// Test-side writer of packet logs: records and packets built byte by byte
// from the documented layouts, independent of the reader's classes.
#ifndef TOOLS_PKTVIEW_TESTS_LOG_WRITER_H
#define TOOLS_PKTVIEW_TESTS_LOG_WRITER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace log_writer {

inline std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string text16(const std::string& s) { return be16(uint32_t(s.size())) + s; }
inline std::string text32(const std::string& s) { return be32(uint32_t(s.size())) + s; }

enum Kind : unsigned char { kRequest = 0, kReply = 1, kChange = 2 };

// One log record: "00", flags, kind, length, [time], [extra], packet.
inline std::string record(unsigned char flags, unsigned char kind, const std::string& packet, uint32_t time = 0) {
    std::string r = std::string("00") + char(flags) + char(kind);
    const bool extra = (flags & 2) != 0;
    r += be32(uint32_t(packet.size() + (extra ? 4 : 0)));
    if (flags & 1) r += be32(time);
    if (extra) r += "XTRA";
    return r + packet;
}
// The engine's form: flags 1, time stamped.
inline std::string timed(unsigned char kind, const std::string& packet, uint32_t time) {
    return record(1, kind, packet, time);
}

inline std::string request(uint32_t code, const std::string& body = "") {
    return be32(code) + be32(uint32_t(8 + body.size())) + body;
}

// A reply: code, return code, change flags, message offset, mode word
// (the GX status word below level 309, else mode byte and three reserved
// bytes), length; then the body and, when not empty, the message.
inline std::string reply(uint32_t code, uint32_t rc, uint32_t flags, const std::string& body = "",
                         const std::string& message = "", uint32_t modeWord = 0) {
    const uint32_t messageAt = message.empty() ? 0 : uint32_t(24 + body.size());
    const std::string tail = message.empty() ? "" : text16(message);
    const uint32_t length = uint32_t(24 + body.size() + tail.size());
    return be32(code) + be32(rc) + be32(flags) + be32(messageAt) + be32(modeWord) + be32(length) + body + tail;
}

inline std::string versionRequest(uint32_t level) { return request(66, be32(level)); }
// Version reply: code, length, error word, level, zero, message offset.
inline std::string versionReply(uint32_t error, uint32_t level, const std::string& message = "") {
    const std::string tail = message.empty() ? "" : text16(message);
    const uint32_t length = uint32_t(24 + tail.size());
    return be32(66) + be32(length) + be32(error) + be32(level) + be32(0) + be32(message.empty() ? 0 : 24) + tail;
}

// A change packet: reserved, type, length, total, count, then the items
// (one in place, or an offset table).
inline std::string changePacket(uint32_t type, uint32_t total, const std::vector<std::string>& items) {
    std::string body;
    if (items.size() == 1) {
        body = items[0];
    } else {
        uint32_t at = uint32_t(20 + 4 * items.size());
        std::string table, data;
        for (const std::string& i : items) {
            table += be32(at);
            at += uint32_t(i.size());
            data += i;
        }
        body = table + data;
    }
    return be32(0) + be32(type) + be32(uint32_t(20 + body.size())) + be32(total) + be32(uint32_t(items.size())) +
           body;
}

struct LogLine {
    unsigned kind;
    unsigned flags;
    std::string text;
};
// A command-log item placed at `itemOffset` of its packet: header, count,
// the offset of the first line (right behind these words), the lines.
inline std::string logItem(uint32_t itemOffset, const std::vector<LogLine>& lines, uint32_t header = 0) {
    std::string item = be32(header) + be32(uint32_t(lines.size())) + be32(itemOffset + 12);
    for (const LogLine& l : lines) item += be32(0) + char(0) + char(l.flags) + be16(l.kind) + text32(l.text);
    return item;
}
// A change item as the engine writes it: inline fields, then the deferred
// payloads (texts, contexts) behind them. Offsets depend on where the item
// starts in its packet, so the bytes are made for a given start.
class Item {
public:
    Item& u32(uint32_t v) { return raw(be32(v)); }
    Item& u16(uint32_t v) { return raw(be16(v)); }
    Item& u8(uint32_t v) { return raw(std::string(1, char(v))); }
    Item& raw(const std::string& bytes) {
        fixed_ += bytes;
        return *this;
    }
    // A deferred text with a 2-byte length; an empty text is offset 0.
    Item& text(const std::string& s) {
        if (!s.empty()) deferred_.push_back({fixed_.size(), text16(s)});
        return u32(0);
    }
    Item& deferred(const std::string& payload) {
        deferred_.push_back({fixed_.size(), payload});
        return u32(0);
    }
    // A word to be patched with the offset of what is written next.
    size_t placeholder() {
        u32(0);
        return fixed_.size() - 4;
    }
    void pointHere(size_t word) { patches_.push_back({word, fixed_.size()}); }
    // The position of what is written next, for a later pointAt.
    size_t here() const { return fixed_.size(); }
    void pointAt(size_t word, size_t position) { patches_.push_back({word, position}); }
    size_t size() const {
        size_t n = fixed_.size();
        for (const auto& d : deferred_) n += d.second.size();
        return n;
    }
    std::string bytes(uint32_t start) const {
        std::string out = fixed_, tail;
        for (const auto& d : deferred_) {
            out.replace(d.first, 4, be32(uint32_t(start + fixed_.size() + tail.size())));
            tail += d.second;
        }
        for (const auto& p : patches_) out.replace(p.first, 4, be32(uint32_t(start + p.second)));
        return out + tail;
    }

private:
    std::string fixed_;
    std::vector<std::pair<size_t, std::string>> deferred_;
    std::vector<std::pair<size_t, size_t>> patches_;
};

// A change packet of engine-written items, each placed where it lands.
inline std::string itemPacket(uint32_t type, uint32_t total, const std::vector<Item>& items) {
    uint32_t at = items.size() == 1 ? 20 : uint32_t(20 + 4 * items.size());
    std::vector<std::string> placed;
    for (const Item& i : items) {
        placed.push_back(i.bytes(at));
        at += uint32_t(i.size());
    }
    return changePacket(type, total, placed);
}

// A view context: 16-bit part, 16-bit view, 32-bit file, 32-bit line.
struct Context {
    uint32_t part, view, file, line;
};
inline std::string context(const Context& c) { return be16(c.part) + be16(c.view) + be32(c.file) + be32(c.line); }

// A breakpoint item: changed, or deleted when `deleted` (zeros in place of
// what a deleted record does not keep, three zero contexts).
struct Breakpoint {
    uint32_t id = 1, state = 0x1000, type = 0, attributes = 0;
    uint32_t every = 1, to = 0, from = 1;
    std::string variable, module, part, file;
    bool condition = false;
    Context conditionContext{0, 1, 0, 0};
    std::string conditionText;
    uint32_t conditionDu = 0, conditionStack = 0;
    uint32_t byteCount = 0, entry = 0;
    Context where{0, 1, 0, 0};
    uint32_t du = 0;
    std::string address;
    std::vector<Context> views;
    bool deleted = false;
    // Not sent by this engine (it writes a zero parent): an older engine's
    // statement text in the parent word's place.
    std::string statement;
};
inline Item breakpointItem(const Breakpoint& b) {
    Item i;
    i.u32(b.id).u16(b.state).u16(b.type).u32(0).u16(b.attributes).u32(b.every).u32(b.to).u32(b.from);
    if (b.deleted) {
        for (int k = 0; k < 5; ++k) i.u32(0);
        i.u32(b.byteCount);
        for (int k = 0; k < 5; ++k) i.u32(0);
        i.u32(b.du).u32(0).u32(0).u16(3);
        i.raw(std::string(36, '\0'));
        return i;
    }
    i.text(b.variable).text(b.module).text(b.part).text(b.file);
    const size_t conditionAt = i.placeholder();
    i.u32(b.byteCount).u32(0).u32(b.entry).raw(context(b.where)).u32(b.du).text(b.address);
    if (b.statement.empty()) i.u32(0);
    else i.deferred(text16(b.statement));
    i.u16(uint32_t(b.views.size()));
    for (const Context& c : b.views) i.raw(context(c));
    if (b.condition) {
        i.pointHere(conditionAt);
        i.deferred(context(b.conditionContext)).text(b.conditionText).u32(b.conditionDu).u32(b.conditionStack);
    }
    return i;
}

// A thread item of the layout of levels 305 and 306.
inline Item thread305(uint32_t state, uint32_t debugState, uint32_t priority, uint32_t tid, uint32_t du,
                      const std::vector<Context>& views) {
    Item i;
    i.u16(state).u16(debugState).u32(priority).u32(tid).u32(du).u32(uint32_t(views.size()));
    for (const Context& c : views) i.raw(context(c));
    return i;
}
// A thread item of the layout above 306: attribute kind and value (the
// engine sends no attribute names), then the contexts.
struct Attribute {
    uint32_t kind;
    std::string value;
    std::string name = "";
};
inline Item thread307(uint32_t debugState, uint32_t du, const std::vector<Attribute>& attributes,
                      const std::vector<Context>& views) {
    Item i;
    i.u16(uint32_t(attributes.size())).u16(debugState).u32(0).u32(0).u32(du);
    for (const Attribute& a : attributes) i.u8(a.kind).u8(0).u16(0).text(a.name).text(a.value);
    for (const Context& c : views) i.raw(context(c));
    return i;
}

// A storage monitor item. With `expression` the block carries the
// expression's context, text, thread and stack entry; without it and with
// an address, a block of no context and the address text. Line texts are
// written inline behind the line table, each after its 2-byte length.
struct Storage {
    uint32_t id = 1, start = 0, end = 0;
    std::string address;
    bool expression = false;
    Context context{0, 1, 0, 0};
    std::string text;
    uint32_t du = 0, stack = 0;
    uint32_t unitStyle = 8, units = 4, addressStyle = 1;
    uint32_t digits = 8, unitWidth = 8, charWidth = 4;
    uint32_t firstLine = 1;
    std::vector<std::string> lines;
    uint32_t flags = 0x6000;
    bool deleted = false;
};
inline Item storageItem(const Storage& m) {
    Item i;
    if (m.deleted) {
        i.u16(m.id);
        for (int k = 0; k < 6; ++k) i.u32(0);
        i.u16(0).u32(0).u16(0);
        for (int k = 0; k < 6; ++k) i.u32(0);
        return i.u16(0x8000).u32(0);
    }
    const uint32_t a = m.digits + 2, b = a + 1, c = b + m.unitWidth * m.units + 1, d = c + m.charWidth * m.units + 1;
    i.u16(m.id).u32(m.start).u32(m.end).text(m.address).u32(0).u32(0);
    const size_t block = i.placeholder();
    i.u16(m.unitStyle).u32(m.units).u16(m.addressStyle).u32(1).u32(a).u32(b).u32(c).u32(d);
    i.u32(uint32_t(m.lines.size())).u16(m.flags);
    const size_t table = i.placeholder();
    if (m.expression || !m.address.empty()) {
        i.pointHere(block);
        if (m.expression) i.deferred(context(m.context)).text(m.text).u32(m.du).u32(m.stack);
        else i.u32(0).text(m.address).u32(0).u32(0);
    }
    i.pointHere(table);
    std::vector<size_t> texts;
    for (size_t k = 0; k < m.lines.size(); ++k) {
        i.u32(uint32_t(m.firstLine + k));
        texts.push_back(i.placeholder());
    }
    for (size_t k = 0; k < m.lines.size(); ++k) {
        i.pointHere(texts[k]);
        i.raw(text16(m.lines[k]));
    }
    return i;
}

// A register item; a removed register has no name or value and flags
// 0x80000000.
inline Item registerItem(uint32_t du, uint32_t group, uint32_t id, const std::string& name, const std::string& value,
                         uint32_t flags, uint32_t type) {
    Item i;
    return i.u32(du).u32(group).u32(id).text(name).text(value).u32(flags).u32(type);
}

// A stack item of S entries whose K innermost frames changed; `frames` are
// the K changed frames outermost first, as they are written.
struct Frame {
    std::vector<std::string> columns;  // up to nine
    std::string remaining;
    uint32_t part = 0;
};
inline Item stackItem(uint32_t du, uint32_t entries, uint32_t status, const std::vector<Frame>& frames) {
    const uint32_t changed = uint32_t(frames.size());
    Item i;
    i.u32(du).u32(entries).u32(entries - changed + 1).u32(status);
    std::vector<size_t> table;
    if (entries > 1)
        for (uint32_t j = 0; j < entries; ++j) table.push_back(i.placeholder());
    for (uint32_t j = 0; j < changed; ++j) {
        if (!table.empty()) i.pointHere(table[j]);
        const Frame& f = frames[j];
        i.u16(entries - changed + 1 + j);
        for (size_t c = 0; c < 9; ++c) i.text(c < f.columns.size() ? f.columns[c] : "");
        i.text(f.remaining).u32(0).u32(3);
        i.deferred(context({f.part, 1, 0, 0}) + context({f.part, 2, 1, 0}) + context({f.part, 3, 0, 0}));
    }
    if (changed < entries) {
        for (uint32_t j = changed; j < table.size(); ++j) i.pointHere(table[j]);
        i.u16(0);
        for (int k = 0; k < 13; ++k) i.u32(0);
    }
    return i;
}

// A part item: header, three view records (a view without files carries
// one all-zero file record), then the texts.
struct SourceFile {
    uint32_t recordLength, start, end;
    std::string source, base;
    uint32_t attributes;
};
struct View {
    uint32_t prefix = 0, attributes = 0;
    std::vector<SourceFile> files;
};
inline Item partItem(uint32_t id, uint32_t attributes, uint32_t language, const std::string& name,
                     const std::string& file, uint32_t module, const std::vector<View>& views) {
    Item i;
    i.u16(id).u8(attributes).u8(language).u32(uint32_t(views.size())).text(name).text(file).u32(0).u32(module);
    for (const View& v : views) {
        i.u16(uint32_t(v.files.size())).u8(v.prefix).u8(0).u8(v.attributes).u8(0);
        if (v.files.empty()) i.raw(std::string(22, '\0'));
        for (const SourceFile& f : v.files)
            i.u32(f.recordLength).u32(f.start).u32(f.end).text(f.source).text(f.base).u8(f.attributes).u8(0);
    }
    return i;
}
// A module item; the part ids follow only in the oldest layout.
inline Item moduleItem(uint32_t flag, uint32_t id, const std::string& name, const std::string& fullName,
                       uint32_t partCount = 0, const std::vector<uint32_t>& partIds = {}) {
    Item i;
    i.u8(flag).u32(id).text(name).text(fullName).u32(partCount);
    for (uint32_t p : partIds) i.u16(p);
    return i;
}

// A node of a monitored expression's result tree. Value kinds: 0 scalar,
// 1 pointer, 2 structure, 3 array, 4 class; any other carries no data.
struct ValueNode {
    uint32_t id = 1;
    uint32_t index = 1;
    uint32_t kind = 0;
    std::string name, type, value;
    uint32_t language = 1, repType = 0;
    uint32_t rep = 1;               // the current representation's position
    std::vector<uint32_t> reps{1};  // positions of the type's representations
    uint32_t count = 0, base = 0;   // members or items, the array's base index
    uint32_t classFlags = 0;
    // Not from this engine, which writes no data for other kinds: a value
    // item of just this node type.
    uint32_t genericType = 0;
    std::vector<uint32_t> actions;  // the type's action numbers (309 layout)
    uint32_t flags = 0;             // 309 layout: 2 for a special expression's node
    int valueLength = 10;           // 309 layout: a special node's text length
    int numChildren = -1;           // -1: the children written
    std::vector<ValueNode> children;

    uint32_t childCount() const { return numChildren < 0 ? uint32_t(children.size()) : uint32_t(numChildren); }
};

// A monitored expression. A freed one (`freed`) is the engine's record of
// a freed monitor; a changed one with state exactly 0x8000 or without a
// tree writes no nodes.
struct Monitor {
    uint32_t id = 1, state = 0x5880, type = 0;
    std::string text = "x";
    uint32_t du = 0, entry = 0;
    std::string module, part, file;
    bool hasContext = true;
    Context context{7, 1, 2, 30};
    bool hasTree = true;
    ValueNode root;
    std::vector<std::string> actionLabels;  // 309 layout
    bool freed = false;
};

// Expression packets below level 309: the nodes in pre-order right behind
// the item, each record's links patched with the offsets of its parent,
// first and last child and siblings; from level 308 each record carries
// language and representation bytes, below it a 16-bit zero.
inline void treeData(Item& i, const ValueNode& n) {
    auto reps = [&] {
        i.u16(n.rep).u16(uint32_t(n.reps.size()));
        for (uint32_t r : n.reps) i.u16(r);
    };
    switch (n.kind) {
        case 0: i.u16(3).u16(0).text(n.name).text(n.type).text(n.value); reps(); break;
        case 1: i.u16(8).u16(0).u16(0).text(n.name).text(n.type).u32(0).text(n.value); reps(); break;
        case 2: i.u16(4).u32(n.count).text(n.name).text(n.type); break;
        case 3: i.u16(5).u16(0).u32(n.count).u32(n.base).u32(0).u32(0).text(n.name).text(n.type).u32(0); reps(); break;
        case 4: i.u16(11).u8(n.classFlags).u16(0).u32(n.count).text(n.name).text(n.type); break;
        default:
            if (n.genericType != 0) i.u16(n.genericType);
            break;
    }
}
struct Placed {
    const ValueNode* node;
    const ValueNode* parent;
    size_t record;  // position of the node's record
    size_t links;   // position of its first link word
};
inline void placeNodes(Item& i, const ValueNode& n, const ValueNode* parent, uint32_t depth, unsigned level,
                       std::vector<Placed>& placed) {
    Placed p{&n, parent, i.here(), 0};
    i.u32(n.id).u16(depth).u16(n.index).u16(n.childCount());
    if (level >= 308) i.u8(n.language).u8(n.repType);
    else i.u16(0);
    p.links = i.here();
    for (int k = 0; k < 5; ++k) i.u32(0);
    i.u32(0);
    const size_t data = i.placeholder();
    i.pointHere(data);
    treeData(i, n);
    placed.push_back(p);
    for (const ValueNode& c : n.children) placeNodes(i, c, &n, depth + 1, level, placed);
}
inline void linkNodes(Item& i, const std::vector<Placed>& placed) {
    auto recordOf = [&](const ValueNode* n) {
        for (const Placed& p : placed)
            if (p.node == n) return p.record;
        return size_t(0);
    };
    for (const Placed& p : placed) {
        const ValueNode& n = *p.node;
        const ValueNode* last = nullptr;
        for (const ValueNode& c : n.children)
            if (c.index == n.childCount()) last = &c;
        const ValueNode *prev = nullptr, *next = nullptr;
        if (p.parent != nullptr)
            for (size_t k = 0; k < p.parent->children.size(); ++k)
                if (&p.parent->children[k] == &n) {
                    if (k > 0) prev = &p.parent->children[k - 1];
                    if (k + 1 < p.parent->children.size()) next = &p.parent->children[k + 1];
                }
        const ValueNode* links[5] = {p.parent, n.children.empty() ? nullptr : &n.children[0], last, prev, next};
        for (int k = 0; k < 5; ++k)
            if (links[k] != nullptr) i.pointAt(p.links + 4 * size_t(k), recordOf(links[k]));
    }
}
inline Item monitor308(const Monitor& m, unsigned level = 308) {
    Item i;
    if (m.freed) {
        i.u16(m.id).u32(0).u32(0).u32(0).u32(0).u32(m.du).u16(0).u16(0x8000).u16(0).u16(m.type);
        return i.u32(0).u32(0).u32(0).u32(0);
    }
    i.u16(m.id);
    const size_t nodes = i.placeholder();
    if (m.hasContext) i.deferred(context(m.context));
    else i.u32(0);
    i.u32(0).text(m.text).u32(m.du).u16(0).u16(m.state).u16(0).u16(m.type).u32(m.entry);
    i.text(m.module).text(m.part).text(m.file);
    i.pointHere(nodes);
    if (m.state != 0x8000 && m.hasTree) {
        std::vector<Placed> placed;
        placeNodes(i, m.root, nullptr, 0, level, placed);
        linkNodes(i, placed);
    }
    return i;
}

// Expression packets from level 309 on: one node list, the nodes in
// pre-order without links, ValueLength 10; the action labels in one block.
inline void flatNodes(Item& i, const ValueNode& n, uint32_t parent, const Monitor& m) {
    i.u32(n.id).u8(n.flags).u8(0).u16(0).u32(parent).u32(n.index).u32(n.childCount()).u32(0);
    i.text(n.name);
    if (n.value.empty()) i.u32(0);
    else i.deferred(text32(n.value));
    i.u32(uint32_t(n.valueLength)).text(n.type).u8(n.language).u8(n.repType).u16(uint32_t(n.reps.size())).u16(n.rep);
    std::string reps, actions;
    for (uint32_t r : n.reps) reps += be16(r);
    if (reps.empty()) i.u32(0);
    else i.deferred(reps);
    for (uint32_t a : n.actions) {
        uint32_t label = 0;
        for (size_t k = 0; k < m.actionLabels.size(); ++k)
            if (k + 1 == a) label = uint32_t(k);
        actions += std::string(4, '\0') + be16(label) + be16(a) + be32(0);
    }
    i.u16(uint32_t(n.actions.size()));
    if (actions.empty()) i.u32(0);
    else i.deferred(actions);
    i.u16(0).u32(0);
    for (const ValueNode& c : n.children) flatNodes(i, c, n.id, m);
}
inline Item monitor309(const Monitor& m) {
    Item i;
    if (m.freed) {
        i.u32(m.id).u16(0x8000).u16(m.type);
        for (int k = 0; k < 5; ++k) i.u32(0);
        i.u32(m.du);
        for (int k = 0; k < 5; ++k) i.u32(0);
        return i.u16(0).u32(0).u16(0).u32(0).u32(0);
    }
    i.u32(m.id).u16(m.state).u16(m.type).text(m.text).u32(1);
    const size_t nodes = i.placeholder();
    i.u32(0);
    if (m.hasContext) i.deferred(context(m.context));
    else i.u32(0);
    i.u32(m.du).u16(0).u32(m.entry).text(m.module).text(m.part).text(m.file);
    std::string labels;
    for (const std::string& l : m.actionLabels) labels += text16(l);
    i.u16(uint32_t(m.actionLabels.size()));
    if (labels.empty()) i.u32(0);
    else i.deferred(labels);
    i.u16(0).u32(0).u32(0);
    i.pointHere(nodes);
    if (m.state != 0x8000 && m.hasTree) flatNodes(i, m.root, 0, m);
    return i;
}

inline std::string fctItem(const std::vector<uint32_t>& words) {
    std::string item;
    for (uint32_t w : words) item += be32(w);
    return item;
}

}  // namespace log_writer

#endif
