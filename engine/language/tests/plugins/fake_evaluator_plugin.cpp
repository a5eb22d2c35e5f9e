// A fake evaluator plug-in for the binding and adapter tests, built as a
// version-2 (FAKE_VERSION 2) or version-1 module. Its main reads
// FAKE_EVALUATOR_MODE at each call: "ok" (default), "fail" (main answers 1),
// "noversion" or "noinit" (entry 0 or 1 left empty), "empty" (only entries 0 and 1),
// "utf8" (entry 40 answers non-zero), "faultmain" (main faults).
// An expression "fault" faults in evaluate; "fpe" divides by zero there.
// A version-2 module evaluates "literal N" and "global NAME" (a 4-byte
// integer variable) through the engine's services: symbol, section, memory
// and both DWARF services; "global NAME" holds in a test while it is not 0.
// The result address of "global NAME" is the variable's; that of "deref
// NAME" is the 32-bit pointer NAME holds, none while it is 0.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/language/evaluator_plugin_types.h"
#include "symbols/rdr_symbol.h"

namespace {

using UBYTE1 = unsigned char;

// What the engine handed over, kept for the probes.
void* services = nullptr;
// Set by build for probe 0; it stays -1 until the first build call.
int lastLanguage = -1;
// Set with lastDefaultRep by setDefault, for probes 1 and 2; both stay -1 until that call.
int lastDefaultType = -1;
int lastDefaultRep = -1;
// Counts terminate calls, so a test can tell a missing call (0) from a repeated one (2 or more).
int terminated = 0;

// Writes into a page without access: a real fault.
void fault() {
    // PROT_NONE forbids reads and writes, so the store below traps in the processor rather than
    // being a signal the code sends itself.
    void* page = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
    // Without a page to write to, the signal is raised by hand so that the caller still sees a
    // SIGSEGV.
    if (page == MAP_FAILED) raise(SIGSEGV);
    // The volatile access keeps the compiler from dropping a store whose result is not read.
    static_cast<volatile char*>(page)[0] = 1;
}

// The one object behind the handles given out here: validate returns the Rep as its info, root
// returns that info as the node, and the element functions return the same node again. It must
// therefore outlive them all.
struct Rep {
    std::string text;
};

const UBYTE1* u(const char* s) { return reinterpret_cast<const UBYTE1*>(s); }
// Returns text that stays valid after the call, held in a ring of four strings per thread. The
// fifth call on a thread reuses the first slot, so a caller must copy a text before four more are
// made. The const_cast only fits the signatures; the text is not meant to be written to.
UBYTE1* keep(const std::string& s) {
    thread_local std::string kept[4];
    thread_local int next = 0;
    std::string& slot = kept[next++ % 4];
    slot = s;
    return reinterpret_cast<UBYTE1*>(const_cast<char*>(slot.c_str()));
}

int version() { return 200; }
bool initFailed = false;
int initialize(void* table) {
    // The table is stored before the failure test, so fake_evaluator_services returns it even
    // after a failed initialisation.
    services = table;
    // "initfails": the first initialisation in that mode fails, later ones
    // only count, as a real plug-in's do.
    const char* m = std::getenv("FAKE_EVALUATOR_MODE");
    // initFailed belongs to the loaded module and is not reset, so a second call in the same mode
    // answers 1.
    if (!initFailed && m != nullptr && std::strcmp(m, "initfails") == 0) {
        initFailed = true;
        return 0;
    }
    return 1;
}
// Makes the Rep that the caller owns until freeRep. The text "bad" answers 3 and leaves the output
// pointer untouched, so there is nothing to free in that case; the language is recorded first and
// is kept even then.
int build(const UBYTE1* text, void*, int language, int, void** rep) {
    lastLanguage = language;
    if (std::strcmp(reinterpret_cast<const char*>(text), "bad") == 0) return 3;
    *rep = new Rep{reinterpret_cast<const char*>(text)};
    return 0;
}
void reset(void*) {}
// The only place a Rep is deleted; any info or node handle taken from it dangles afterwards.
void freeRep(void* rep) { delete static_cast<Rep*>(rep); }
// Does nothing because the other handles are the Rep itself; deleting here would free it a second
// time when freeRep runs.
void freeHandle(void*) {}
// Gives out an info handle for failing texts too: "invalid" and "bad name" answer 6, others 2.
int validate(void* rep, void*, void** info) {
    *info = rep;
    const std::string& text = static_cast<Rep*>(rep)->text;
    return text == "invalid" || text == "bad name" ? 6 : 2;
}
std::string throughServices(const std::string& expression, void* context);
// "true" holds; "global NAME" while that variable is not 0.
int test(void* rep, void* context) {
    const std::string& text = static_cast<Rep*>(rep)->text;
    if (text == "true") return 8;
    // Without a context no service can be asked, so a "global NAME" test is then simply not true.
    if (context == nullptr || text.compare(0, 7, "global ") != 0) return 9;
    const std::string value = throughServices(text, context);
    // An error text from throughServices, such as "symbol rc 2", contains letters and fails this
    // check, so a failed lookup counts as not true. Only a whole decimal number other than "0"
    // holds: "-5" gives 8, "0" gives 9.
    const bool number = !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
    return number && value != "0" ? 8 : 9;
}
// Passes the info on as the node, which is what lets nodeText read a node as a Rep.
int root(void* info, void** node) {
    *node = info;
    return 14;
}
// A node's type by its expression: "zero" has no representations, "none"
// is not answered; "wide type" reports data type 30, "noactions" no actions.
const std::string& nodeText(void* node) { return static_cast<Rep*>(node)->text; }
int queryType(void*, void* node, std::uint16_t* count, std::uint16_t** kinds, std::uint16_t** reps,
              std::uint16_t* defaultRep, UBYTE1** name) {
    // Static because the caller receives pointers into these lists and reads them after the
    // return.
    static std::uint16_t repList[] = {2, 25, 19, 1};
    static std::uint16_t kindList[] = {0, 7, 1, 3};
    // Returns before any output is written, so the caller must not read them after a 17.
    if (nodeText(node) == "none") return 17;
    *count = nodeText(node) == "zero" ? 0 : 4;
    *reps = repList;
    *kinds = kindList;
    *defaultRep = 2;
    *name = keep("int");
    return 16;
}
// Adds the data type to what queryType answers. It is written first, so it is set even when the
// node is "none" and the answer is 17.
int queryTypeAndData(void* info, void* node, std::uint16_t* count, std::uint16_t** kinds, std::uint16_t** reps,
                     std::uint16_t* defaultRep, UBYTE1** name, std::uint16_t* dataType) {
    *dataType = nodeText(node) == "wide type" ? 30 : 4;
    return queryType(info, node, count, kinds, reps, defaultRep, name);
}
// The "noactions" answer 75 is replaced by 76 and leaves count and list unset.
int queryActions(void* node, std::uint16_t* count, std::uint16_t** actions) {
    static std::uint16_t list[] = {1, 2, 9};
    if (nodeText(node) == "noactions") return 76;
    *count = 3;
    *actions = list;
    return 75;
}
// The count is written in both cases; only the answer tells a good node (18) from "badinfo" (19).
int queryStruct(void*, void* node, std::uint32_t* members) {
    *members = 3;
    return nodeText(node) == "badinfo" ? 19 : 18;
}
int queryArray(void*, void*, std::uint32_t* count, std::int32_t* bound) {
    *count = 7;
    *bound = 9;
    return 20;
}
// The context 0x40 is a marker to compare, not memory to read. Only the index of the type is set;
// its table keeps what the caller put there.
int queryClass(void*, void* node, std::uint32_t* members, std::uint32_t* bases, void** context, TYPE_INDEX* type) {
    *members = 3;
    *bases = 2;
    *context = reinterpret_cast<void*>(0x40);
    type->index = 11;
    return nodeText(node) == "badinfo" ? 23 : 22;
}
// Every element is the node itself, so trees can be walked to any depth without new handles. Index
// 4 gives the name "member4"; there is no upper bound, and a negative index answers 25 with the
// outputs untouched.
int structElement2(void*, void* node, std::int64_t index, void** out, UBYTE1** name) {
    if (index < 0) return 25;
    *out = node;
    *name = keep("member" + std::to_string(index));
    return 24;
}
// The version-1 form differs only in its int index, which widens to 64 bits without loss.
int structElement1(void*, void* node, int index, void** out, UBYTE1** name) {
    return structElement2(nullptr, node, index, out, name);
}
int arrayElement2(void*, void* node, std::int64_t index, void** out) {
    if (index < 0) return 27;
    *out = node;
    return 26;
}
int arrayElement1(void*, void* node, int index, void** out) { return arrayElement2(nullptr, node, index, out); }
int dataMember(void*, void* node, int index, void** out, UBYTE1** name) {
    if (index < 0) return 29;
    *out = node;
    *name = keep("data" + std::to_string(index));
    return 28;
}
// The flag is optional: a null pointer is skipped, otherwise it is set to 1 for each base.
int baseClass(void*, void* node, int index, void** out, UBYTE1** name, int* flag) {
    if (index < 0) return 31;
    *out = node;
    *name = keep("base" + std::to_string(index));
    if (flag != nullptr) *flag = 1;
    return 30;
}
std::string t(const UBYTE1* s) { return reinterpret_cast<const char*>(s); }
// The name builders join parent p and member m: "a" and "b" give "a.b" here, "a::b" in memberFull
// and "(b)a" in baseFull. Each result takes one slot of keep.
const UBYTE1* structFull(void*, void*, const UBYTE1* p, const UBYTE1* m) { return keep(t(p) + "." + t(m)); }
const UBYTE1* memberFull(void*, void*, const UBYTE1* p, const UBYTE1* m) { return keep(t(p) + "::" + t(m)); }
const UBYTE1* baseFull(void*, void*, const UBYTE1* p, const UBYTE1* m) { return keep("(" + t(m) + ")" + t(p)); }
const UBYTE1* arrayFull(void*, void*, const UBYTE1* p, int index) {
    return keep(t(p) + "[" + std::to_string(index) + "]");
}
const UBYTE1* derefFull(void*, void*, const UBYTE1* p) { return keep("*" + t(p)); }
// Shows both halves of the type and whether a context arrived: table 2, index 7 with a context
// gives "type 2:7 in context".
const UBYTE1* declaration(void* context, TYPE_INDEX* type) {
    return keep("type " + std::to_string(type->table) + ":" + std::to_string(type->index) +
                (context == nullptr ? "" : " in context"));
}
template <class F>
F service(unsigned entry) {
    // Reads the table as the version-2 layout, so services must be set and the module built as
    // version 2; the callers test both first. F must be the exact signature of the entry, since
    // the cast checks nothing.
    return reinterpret_cast<F>(static_cast<DBG2_SERVICE_FUNCTIONS*>(services)->entry[entry]);
}
using U2 = std::uint16_t;

// Value-initialised first, so the fields not set here are zero.
EE_ADDR address32(std::uint32_t value) {
    EE_ADDR a{};
    a.bits = 32;
    a.value32 = value;
    return a;
}

// The address of the variable NAME through the symbol and section
// services; an error text when it is not found. A nested scope's search
// misses a public name (2): the unit's context finds it.
std::string locate(const std::string& name, void* context, std::uint32_t& at) {
    const SYMBOL_ENTRY* entry = nullptr;
    using Search = U2 (*)(void*, const UBYTE1*, unsigned, unsigned, const SYMBOL_ENTRY**);
    U2 rc = service<Search>(17)(context, u(name.c_str()), 1, 0x10 | 0x200, &entry);
    void* unit = nullptr;
    // When the unit cannot be had either, rc stays 2 and is reported as "symbol rc 2".
    if (rc == 2 && service<U2 (*)(void*, void**)>(14)(context, &unit) == 0 && unit != nullptr)
        rc = service<Search>(17)(unit, u(name.c_str()), 1, 0x10 | 0x200, &entry);
    // A return code of 0 with no entry also counts as not found, which keeps the null pointer from
    // being read below.
    if (rc != 0 || entry == nullptr) return "symbol rc " + std::to_string(rc);
    EE_ADDR section{};
    rc = service<U2 (*)(void*, unsigned, EE_ADDR*)>(6)(context, entry->body.staticVariable.section, &section);
    if (rc != 0) return "section rc " + std::to_string(rc);
    // The symbol holds an offset within its section: a section at 0x10000 and an offset of 0x24
    // give 0x10024. The sum is kept to 32 bits.
    at = section.value32 + entry->body.staticVariable.addressLow;
    // The empty string means success; callers test only for that, and at is valid only then.
    return std::string();
}

// The value of an expression through the services, or an error text.
std::string throughServices(const std::string& expression, void* context) {
    // A version-1 module stores a different service table, which service would misread, so it
    // stops here.
    if (FAKE_VERSION != 2 || services == nullptr) return "no services";
    if (expression.compare(0, 8, "literal ") == 0) {
        // DW_OP_constu N, without a thread.
        std::uint64_t n = std::strtoull(expression.c_str() + 8, nullptr, 10);
        std::string block(1, '\x10');
        // Encodes N as unsigned LEB128, seven bits a byte with the low group first and the top bit
        // set while more follow. 300 becomes ac 02, so the block is 10 ac 02. The do-while matters
        // for 0, which still needs its one byte 00.
        do {
            UBYTE1 byte = n & 0x7f;
            n >>= 7;
            if (n != 0) byte |= 0x80;
            block += static_cast<char>(byte);
        } while (n != 0);
        EE_ADDR result{};
        const U2 rc = service<U2 (*)(void*, EE_ADDR*, const UBYTE1*, unsigned)>(36)(
            context, &result, u(block.c_str()), static_cast<unsigned>(block.size()));
        if (rc != 0) return "literal rc " + std::to_string(rc);
        // The bits field says which value field was filled, so the 32-bit one is used for anything
        // but 64.
        return std::to_string(result.bits == 64 ? result.value64 : result.value32);
    }
    std::uint32_t at = 0;
    // Drops the seven characters of "global " without checking them; the callers have already
    // matched the prefix.
    const std::string located = locate(expression.substr(7), context, at);
    if (!located.empty()) return located;
    U2 rc = 0;
    // The same place through both DWARF services: DW_OP_addr, and
    // DW_OP_plus_uconst 0 over it as the base.
    const UBYTE1 addr[5] = {0x03, static_cast<UBYTE1>(at >> 24), static_cast<UBYTE1>(at >> 16),
                            static_cast<UBYTE1>(at >> 8), static_cast<UBYTE1>(at)};
    EE_ADDR absolute{}, framed{};
    rc = service<U2 (*)(void*, EE_ADDR*, const UBYTE1*, unsigned)>(36)(context, &absolute, addr, 5);
    // Each service must give back the address that went in, so a wrong answer is reported as an
    // error even when its return code is 0.
    if (rc != 0 || absolute.value32 != at) return "addr rc " + std::to_string(rc);
    const UBYTE1 plus[2] = {0x23, 0x00};
    const EE_ADDR base = address32(at);
    rc = service<U2 (*)(void*, EE_ADDR*, const UBYTE1*, unsigned, const EE_ADDR*)>(35)(context, &framed, plus, 2,
                                                                                       &base);
    if (rc != 0 || framed.value32 != at) return "plus rc " + std::to_string(rc);
    UBYTE1 bytes[4] = {};
    std::uint32_t read = 0;
    rc = service<U2 (*)(void*, const EE_ADDR*, unsigned, void*, std::uint32_t*)>(9)(context, &absolute, 4, bytes,
                                                                                   &read);
    if (rc != 0) return "read rc " + std::to_string(rc);
    // The bytes are joined most significant first whatever the host's byte order, then read as
    // signed: ff ff ff fe gives -2.
    const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) << 24 |
                                                         static_cast<std::uint32_t>(bytes[1]) << 16 |
                                                         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3]);
    return std::to_string(value);
}

// Finds the variable with locate, then for "deref NAME" also reads the four bytes stored there as
// a big-endian pointer: 00 00 12 34 gives 0x1234. A null pointer returns false but has already set
// out to 0, so callers must not rely on out after a false.
bool serviceAddress(void* rep, void* context, std::uint32_t& out) {
    if (FAKE_VERSION != 2 || services == nullptr) return false;
    const std::string& text = static_cast<Rep*>(rep)->text;
    const bool global = text.compare(0, 7, "global ") == 0, deref = text.compare(0, 6, "deref ") == 0;
    if (!global && !deref) return false;
    std::uint32_t at = 0;
    // The prefix length differs: "global " has 7 characters and "deref " has 6.
    if (!locate(text.substr(global ? 7 : 6), context, at).empty()) return false;
    if (global) {
        out = at;
        return true;
    }
    const EE_ADDR where = address32(at);
    UBYTE1 bytes[4] = {};
    std::uint32_t read = 0;
    if (service<U2 (*)(void*, const EE_ADDR*, unsigned, void*, std::uint32_t*)>(9)(context, &where, 4, bytes, &read) != 0)
        return false;
    out = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
          static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    return out != 0;
}

// Only with a context do "literal N" and "global NAME" go to the services; without one "literal 5"
// answers the plain text "value of literal 5". An error from the services still answers 32, with
// the error as the text.
int evaluate(void* rep, void* context, void** info, UBYTE1** text) {
    const std::string& expression = static_cast<Rep*>(rep)->text;
    const bool serviced = expression.compare(0, 8, "literal ") == 0 || expression.compare(0, 7, "global ") == 0;
    if (context != nullptr && serviced) {
        *info = rep;
        *text = keep(throughServices(expression, context));
        return 32;
    }
    if (expression == "fault") fault();
    // Sends the signal directly and divides nothing; if a handler returns, the call goes on to
    // answer 32.
    if (expression == "fpe") raise(SIGFPE);
    if (expression == "unknown") return 34;
    *info = rep;
    *text = keep(expression == "name" ? "\xC3\xA9" : "value of " + expression);
    return 32;
}
// Representation 7 answers 40 without a text; 25 answers 38 with "formatted 25".
int format(void*, std::uint16_t rep, void*, UBYTE1** text) {
    if (rep == 7) return 40;
    *text = keep("formatted " + std::to_string(rep));
    return 38;
}
// Accepts only the value "1" and stores nothing, so a later evaluate or format is not changed by
// it.
int update(void*, void*, void*, std::uint16_t, const UBYTE1* value) {
    return std::strcmp(reinterpret_cast<const char*>(value), "1") == 0 ? 0 : 47;
}
// An empty name has no full form and answers null; "x" becomes "::x".
const UBYTE1* unambiguous(const UBYTE1* name) {
    return std::strlen(reinterpret_cast<const char*>(name)) == 0 ? nullptr : keep(std::string("::") +
                                                                                  reinterpret_cast<const char*>(name));
}
int queryTypes(std::uint32_t* count, std::uint32_t** types, int) {
    static std::uint32_t list[] = {3, 99, 4};
    *count = 3;
    *types = list;
    return 50;
}
// Covers the three types that queryTypes lists: 3 has three representations, 99 falls to the
// single one in other, and 4 answers 53 with nothing written.
int queryReps(std::uint32_t type, std::uint32_t* count, std::uint32_t** reps) {
    static std::uint32_t integer[] = {2, 25, 1};
    static std::uint32_t other[] = {1};
    if (type == 4) return 53;
    *count = type == 3 ? 3 : 1;
    *reps = type == 3 ? integer : other;
    return 52;
}
void setDefault(std::uint32_t type, std::uint32_t rep) {
    lastDefaultType = static_cast<int>(type);
    lastDefaultRep = static_cast<int>(rep);
}
int stackItem2(void*, void*, void*, EE_ADDR* address, TYPE_INDEX* type) {
    address->bits = 64;
    // Needs 33 bits, so a caller that cuts it to 32 would see 0x23456789 instead.
    address->value64 = 0x123456789ull;
    type->index = 7;
    return 56;
}
int stackItem1(void*, void*, void*, void** address, TYPE_INDEX* type) {
    *address = reinterpret_cast<void*>(0x1234);
    type->index = 7;
    return 56;
}
void terminate() { ++terminated; }
// The address a "global NAME" or "deref NAME" result has through the
// services; false for other texts or without an address.
bool serviceAddress(void* rep, void* context, std::uint32_t& out);
// Only a "deref NAME" with a context is looked up, and answers 0 when the name is not found or its
// pointer is 0. Other texts answer 60 unchecked, "global NAME" included.
int addressPossible(void* rep, void* context) {
    std::uint32_t at = 0;
    const std::string& text = static_cast<Rep*>(rep)->text;
    if (context != nullptr && text.compare(0, 6, "deref ") == 0) return serviceAddress(rep, context, at) ? 60 : 0;
    return 60;
}
int resultAddress2(void* rep, void* context, EE_ADDR* address) {
    std::uint32_t at = 0x1000;
    // Set again because serviceAddress may have written 0 into at before it returned false.
    if (context != nullptr && !serviceAddress(rep, context, at)) at = 0x1000;
    address->bits = 32;
    address->value32 = at;
    address->unused = 0xffffffffu;
    return 61;
}
// Answers 0x2000 where the version-2 form falls back to 0x1000, so the two can be told apart.
int resultAddress1(void*, void*, std::uint32_t* address) {
    *address = 0x2000;
    return 61;
}
// Names without the "_Z" prefix answer 67 and leave the outputs alone. The two results use
// separate slots of keep, so both are valid at once.
int demangle(int, const char* name, char** full, char** base) {
    if (std::strncmp(name, "_Z", 2) != 0) return 67;
    *full = reinterpret_cast<char*>(keep(std::string("full ") + name));
    *base = reinterpret_cast<char*>(keep(std::string("base ") + name));
    return 66;
}
int remangle(int, int, const char*, char**, char**, char**) { return 70; }
// Gives a message for "bad name" alone; "invalid" fails validate as well but has none. The text is
// a literal, so it uses no slot of keep.
const UBYTE1* extended(void* rep, const char*) {
    return static_cast<Rep*>(rep)->text == "bad name" ? u("no such name") : nullptr;
}
[[maybe_unused]] int utf8(void*) { return 1; }
int memberFunction(const char*, void*, EE_ADDR*) { return 73; }

template <class F>
EvaluatorEntry e(F f) {
    // Erases the signature so one table can hold all functions; the caller must cast each entry
    // back to its exact type before calling it.
    return reinterpret_cast<EvaluatorEntry>(f);
}

// The version-2 table; version 1 takes entries 2 to 37 of it.
void fill(EvaluatorEntry* t, int tableVersion) {
    t[0] = e(version);
    t[1] = e(initialize);
    t[2] = e(build);
    t[3] = e(reset);
    t[4] = e(freeRep);
    t[5] = e(validate);
    // Entries 6, 9 and 19 share the empty freeHandle; entry 4 alone deletes something.
    t[6] = e(freeHandle);
    t[7] = e(test);
    t[8] = e(root);
    t[9] = e(freeHandle);
    t[10] = e(queryType);
    t[11] = e(queryStruct);
    t[12] = e(queryArray);
    t[13] = e(queryClass);
    // Entries 14, 15, 31 and 35 depend on the version because the signatures differ: 64-bit
    // indexes and EE_ADDR results in version 2, int indexes and plain addresses in version 1.
    t[14] = tableVersion == 2 ? e(structElement2) : e(structElement1);
    t[15] = tableVersion == 2 ? e(arrayElement2) : e(arrayElement1);
    t[16] = e(dataMember);
    t[17] = e(baseClass);
    t[18] = e(evaluate);
    t[19] = e(freeHandle);
    t[20] = e(format);
    t[21] = e(update);
    t[22] = e(structFull);
    t[23] = e(memberFull);
    t[24] = e(baseFull);
    t[25] = e(arrayFull);
    t[26] = e(derefFull);
    t[27] = e(declaration);
    t[28] = e(queryTypes);
    t[29] = e(queryReps);
    t[30] = e(setDefault);
    t[31] = tableVersion == 2 ? e(stackItem2) : e(stackItem1);
    t[32] = e(unambiguous);
    t[33] = e(terminate);
    t[34] = e(addressPossible);
    t[35] = tableVersion == 2 ? e(resultAddress2) : e(resultAddress1);
    t[36] = e(demangle);
    t[37] = e(remangle);
    t[38] = e(extended);
    t[39] = e(queryTypeAndData);
    // Entry 40 is skipped here and keeps what the table held; only the "utf8" mode sets it.
    t[41] = e(memberFunction);
    t[42] = e(queryActions);
}

[[maybe_unused]] std::string mode() {
    const char* m = std::getenv("FAKE_EVALUATOR_MODE");
    return m != nullptr ? m : "ok";
}

// Version 1 receives its services here, since the entry holding initialize is not copied into its
// table.
[[maybe_unused]] void init1(DBG_EVALUATOR_FUNCTIONS*, DBG_SERVICE_FUNCTIONS* table) { services = table; }

}  // namespace

// Probes for the tests.
extern "C" __attribute__((visibility("default"))) void* fake_evaluator_services() { return services; }
// Any number other than 0, 1 and 2 returns the terminate count.
extern "C" __attribute__((visibility("default"))) int fake_evaluator_probe(int which) {
    switch (which) {
    case 0: return lastLanguage;
    case 1: return lastDefaultType;
    case 2: return lastDefaultRep;
    default: return terminated;
    }
}

#if FAKE_VERSION == 2
// Exported as "main", the plug-in's one entry.
extern "C" __attribute__((visibility("default"))) int evaluatorMain(DBG2_EVALUATOR_FUNCTIONS* table) __asm__("main");
int evaluatorMain(DBG2_EVALUATOR_FUNCTIONS* table) {
    const std::string m = mode();
    // Returns before the table is touched, so a failing main leaves it as it was passed in.
    if (m == "fail") return 1;
    if (m == "faultmain") fault();
    if (m == "empty") {
        table->entry[0] = e(version);
        table->entry[1] = e(initialize);
        return 0;
    }
    fill(table->entry, 2);
    // These changes must follow fill, which would otherwise put the entries back.
    if (m == "noversion") table->entry[0] = nullptr;
    if (m == "noinit") table->entry[1] = nullptr;
    if (m == "utf8") table->entry[40] = e(utf8);
    return 0;
}
#else
// The label sets only the exported symbol; the C++ name stays evaluatorMain because a C++ main
// must return int.
extern "C" __attribute__((visibility("default"))) EvaluatorInit1 evaluatorMain(DBG_EVALUATOR_FUNCTIONS* table) __asm__("main");
EvaluatorInit1 evaluatorMain(DBG_EVALUATOR_FUNCTIONS* table) {
    // fill writes up to entry 42, past the end of a version-1 table, so it works on this local
    // array first.
    EvaluatorEntry full[kEvaluator2Entries] = {};
    fill(full, 1);
    // Version 1 has no version and initialize entries in front, so all moves down by two:
    // evaluate, entry 18 of the full table, becomes entry 16.
    for (unsigned k = 0; k < kEvaluator1Entries; ++k) table->entry[k] = full[k + 2];
    return init1;
}
#endif
