// usl_services_probe: the evaluator services guest program. It starts a
// program through the language services' launcher, stops it once at an
// address and, as an evaluator plug-in would, calls the version-2 service
// table with a context of the stopped thread, then lets the program run
// to its end:
//   usl_services_probe <program> <stop address> <code address> <static's
//       block> <inner's block> <middle's block> <outer's block> <new value>
// Blocks are DWARF location expressions in hexadecimal. Lines, besides the
// program's own: "items <n>", "entry <k> base <first> sp <second> bits
// <width> code <code address of the entry's frame> scope <name>",
// "local <k> address <a> rc <rc>", "value <k> <signed value> rc <rc>",
// "static <a> rc <rc>", "r1 <value> rc <rc>", "top <frame 0's> <frame 1's>",
// "write-code rc <rc> same <1 when the code read back is unchanged>",
// "write-data rc <rc> written <n>", "completed", "removed <reason>",
// "failed ...", "timeout", "end".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/lcci_expression_services.h"
#include "engine/language/tests/usl_stop_session.h"

namespace {

using UBYTE1 = unsigned char;
using UBYTE2 = std::uint16_t;
using UBYTE4 = std::uint32_t;

std::vector<UBYTE1> bytesOf(const char* hex) {
    std::vector<UBYTE1> out;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back(static_cast<UBYTE1>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}

template <class F>
F service(unsigned entry) {
    return reinterpret_cast<F>(LCCI_Expression_Services::instance()->version2_table()->entry[entry]);
}

unsigned long long valueOf(const EE_ADDR& a) { return a.bits == 64 ? a.value64 : a.value32; }

EE_ADDR addressOf(unsigned bits, unsigned long long value) {
    EE_ADDR a{};
    a.bits = bits;
    if (bits == 64) a.value64 = value;
    else a.value32 = static_cast<std::uint32_t>(value);
    return a;
}

struct Arguments {
    unsigned long long stop, code;
    std::vector<UBYTE1> marker;
    std::vector<UBYTE1> locals[3];
    long long newValue;
};

// What a plug-in would ask at the stop.
class Plugin {
public:
    explicit Plugin(const Arguments& a) : a_(a) {}

    void operator()(USL_Thread& thread) {
        LCCI_Call_Stack_Entry* first = LCCI_Call_Stack::for_thread(thread).entry(0, nullptr);
        if (first == nullptr || first->context() == nullptr) {
            std::printf("failed no context at the stop\n");
            return;
        }
        const unsigned bits = thread.process().dsl_process().addr_size() == 8 ? 64 : 32;
        const unsigned longSize = bits / 8;
        LCC_Scope* scope = first->context()->scope();
        USL_Compiled_Unit* unit = first->context()->unit();
        LCC_Eval_Context_Info top(scope, unit, thread, 0);
        LCC_Eval_Context_Info anywhere(scope, unit, thread, -1);

        UBYTE2 items = 0;
        UBYTE2 rc = service<UBYTE2 (*)(void*, UBYTE2*)>(15)(&anywhere, &items);
        std::printf("items %u rc %u\n", items, rc);
        std::vector<void*> frames;
        for (unsigned k = 0; k <= items; ++k) {
            CALLSTACK_ITEM2 item{};
            rc = service<UBYTE2 (*)(void*, unsigned short, CALLSTACK_ITEM2*)>(16)(&anywhere, k, &item);
            auto* context = static_cast<LCC_Eval_Context_Info*>(item.context);
            const DSL_Absolute_Location* code = context != nullptr ? context->frame().code_location() : nullptr;
            const char* name = context == nullptr || context->scope() == nullptr ? "-"
                               : context->scope()->name() != nullptr && *context->scope()->name() != 0
                                   ? context->scope()->name()
                                   : "?";
            std::printf("entry %u base 0x%llx sp 0x%llx bits %u code 0x%llx scope %s rc %u\n", k,
                        valueOf(item.first), valueOf(item.second), item.first.bits,
                        code != nullptr ? code->address().value() : 0ull, name, rc);
            frames.push_back(item.context);
        }

        // Each local's block in its frame's context, and its value.
        for (unsigned k = 0; k < 3 && k < frames.size(); ++k) {
            EE_ADDR base = addressOf(bits, 0), result{};
            rc = service<UBYTE2 (*)(void*, EE_ADDR*, const UBYTE1*, unsigned, const EE_ADDR*)>(35)(
                frames[k], &result, a_.locals[k].data(), static_cast<unsigned>(a_.locals[k].size()), &base);
            std::printf("local %u address 0x%llx rc %u\n", k, valueOf(result), rc);
            UBYTE1 buffer[8] = {};
            UBYTE4 read = 0;
            rc = service<UBYTE2 (*)(void*, const EE_ADDR*, unsigned, void*, UBYTE4*)>(9)(frames[k], &result, longSize,
                                                                                        buffer, &read);
            long long value = 0;
            for (unsigned i = 0; i < longSize; ++i) value = (value << 8) | buffer[i];
            if (longSize == 4) value = static_cast<std::int32_t>(value);
            std::printf("value %u %lld rc %u read %u\n", k, value, rc, read);
        }

        // The static without a thread.
        EE_ADDR marker{};
        rc = service<UBYTE2 (*)(void*, EE_ADDR*, const UBYTE1*, unsigned)>(36)(
            &top, &marker, a_.marker.data(), static_cast<unsigned>(a_.marker.size()));
        std::printf("static 0x%llx rc %u bits %u\n", valueOf(marker), rc, marker.bits);

        // The stack pointer.
        std::uintptr_t r1 = 0;
        rc = service<UBYTE2 (*)(void*, const UBYTE1*, std::uintptr_t*)>(2)(
            &top, reinterpret_cast<const UBYTE1*>("r1"), &r1);
        UBYTE1 value[8] = {};
        const UBYTE2 got = service<UBYTE2 (*)(void*, std::uintptr_t, UBYTE1*)>(4)(&top, r1, value);
        unsigned long long sp = 0;
        for (unsigned i = 0; i < longSize; ++i) sp = (sp << 8) | value[i];
        std::printf("r1 0x%llx rc %u %u\n", sp, rc, got);

        UBYTE1 isTop0 = 9, isTop1 = 9;
        service<UBYTE2 (*)(void*, UBYTE1*)>(37)(&top, &isTop0);
        if (frames.size() > 1) service<UBYTE2 (*)(void*, UBYTE1*)>(37)(frames[1], &isTop1);
        std::printf("top %u %u\n", isTop0, isTop1);

        // Code is never written.
        EE_ADDR code = addressOf(bits, a_.code);
        UBYTE1 before[4] = {}, after[4] = {}, junk[4] = {0, 0, 0, 0};
        UBYTE4 n = 0;
        auto read = service<UBYTE2 (*)(void*, const EE_ADDR*, unsigned, void*, UBYTE4*)>(9);
        auto write = service<UBYTE2 (*)(void*, const EE_ADDR*, unsigned, const void*, UBYTE4*)>(10);
        read(&top, &code, 4, before, &n);
        rc = write(&top, &code, 4, junk, &n);
        read(&top, &code, 4, after, &n);
        std::printf("write-code rc %u same %d\n", rc, std::memcmp(before, after, 4) == 0 ? 1 : 0);

        // Data is.
        UBYTE1 data[8] = {};
        for (unsigned i = 0; i < longSize; ++i)
            data[i] = static_cast<UBYTE1>(static_cast<unsigned long long>(a_.newValue) >> (8 * (longSize - 1 - i)));
        n = 0;
        rc = write(&top, &marker, longSize, data, &n);
        std::printf("write-data rc %u written %u\n", rc, n);
        std::fflush(stdout);
    }

private:
    Arguments a_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: usl_services_probe <program> <stop> <code> <static block> <inner block> <middle block> "
                     "<outer block> <new value>\n");
        return 2;
    }
    Arguments a;
    a.stop = std::strtoull(argv[2], nullptr, 16);
    a.code = std::strtoull(argv[3], nullptr, 16);
    a.marker = bytesOf(argv[4]);
    for (int k = 0; k < 3; ++k) a.locals[k] = bytesOf(argv[5 + k]);
    a.newValue = std::strtoll(argv[8], nullptr, 10);
    Plugin plugin(a);
    usl_guest::Stop_Session session(a.stop, [&plugin](USL_Thread& thread) { plugin(thread); });
    return session.run(argv[1]);
}
