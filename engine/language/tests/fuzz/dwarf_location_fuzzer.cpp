// Fuzz target of the location-expression evaluator. The first input byte
// chooses: bit 0 8-byte addresses, bit 1 with a thread (memory and
// registers of a test machine, in a context of two frames), bit 2 a base
// pushed first, bit 3 the outer frame; the next 8 bytes are the base
// (big-endian), the rest is the expression, in a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/language/dwarf_location_evaluator.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/tests/eval_context_double.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register_context.h"

namespace {

// Runs the location evaluator on arbitrary bytes through its different constructors: alone, with
// explicit registers, and in a thread's context. addFrames() gives the test machine fixed
// registers and 256 bytes of stack, then adds an inner and an outer frame. The entry function
// decodes the flags, completes the thread double before a USL_Process learns of it, and reports
// the process removed only once the context is gone.
void addFrames(eval_context_double::Thread& thread, unsigned addrSize) {
    // Register 1 gets 0x7fff0010, the stack value given to the inner frame below. Registers 0 to
    // 15 point into the 256 mapped bytes; from register 16, at 0x7fff0100, they point past them.
    for (unsigned i = 0; i < 32; ++i) thread.machine.setRegister(i, 0x7fff0000ull + 0x10ull * i);
    std::vector<unsigned char> stack(256);
    // Each byte holds its own offset, so the byte at 0x7fff0010 is 0x10.
    for (std::size_t i = 0; i < stack.size(); ++i) stack[i] = static_cast<unsigned char>(i);
    thread.machine.map(0x7fff0000, stack);
    HSL_Processor& processor = HSL_Processor::instance(addrSize);
    thread.frames.push_back(new Stack_Frame(thread.space, Unsigned_Bits(0x7fff0040), Unsigned_Bits(0x10000400),
                                            Unsigned_Bits(0), Unsigned_Bits(0x7fff0010), 0, 0, nullptr, nullptr,
                                            processor.createRegisterContext(thread.machine)));
    HSL_Register_Context* outer = processor.createRegisterContext(thread.machine);
    // Must come before setRegister(), or register 1 would be lost as well. The outer frame then
    // knows register 1 alone.
    outer->invalidateAll();
    outer->setRegister(1, 0x7fff0040ull);
    thread.frames.push_back(new Stack_Frame(thread.space, Unsigned_Bits(0x7fff0080), Unsigned_Bits(0x10000500),
                                            Unsigned_Bits(0x10000504), Unsigned_Bits(0x7fff0040), 64, 0, nullptr,
                                            nullptr, outer));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One flag byte and eight base bytes. An input of exactly 9 leaves an empty expression, passed
    // as null with length 0.
    if (size < 9) return 0;
    const unsigned flags = data[0];
    const unsigned addrSize = (flags & 1) != 0 ? 8 : 4;
    const Unsigned_Bits base(target_bytes::readU64(data + 1));
    // A separate heap block, so that reading one byte too far leaves the allocation and a memory
    // checker can see it.
    std::vector<unsigned char> expression(data + 9, data + size);
    const unsigned char* bytes = expression.empty() ? nullptr : expression.data();
    const unsigned length = static_cast<unsigned>(expression.size());

    if ((flags & 2) == 0) {
        // This constructor takes a yes-or-no for 8-byte addresses; the one below takes the size in
        // bytes.
        DwarfLocationEvaluator alone(bytes, length, addrSize == 8 ? 1 : 0);
        DwarfLocationEvaluator general(bytes, length, addrSize, nullptr, nullptr, Unsigned_Bits(0x7fff0040),
                                       (flags & 4) != 0, base);
        return alone.valid() + general.valid() > 2 ? 1 : 0;
    }
    eval_context_double::Thread thread;
    thread.process_record.addrSize = addrSize;
    addFrames(thread, addrSize);
    const bool outer = (flags & 8) != 0;
    USL_Process* process = new USL_Process(thread.process_record, nullptr);
    process->thread_created(thread);
    int valid = 0;
    {
        // Refers to a thread of the process, so it lives in an inner block that ends before
        // process_removed().
        LCC_Eval_Context_Info context(nullptr, nullptr, *process->threads()[0], outer ? 1 : -1);
        DwarfLocationEvaluator inContext(context, bytes, length, base);
        DwarfLocationEvaluator general(bytes, length, addrSize, &thread.machine,
                                       outer ? thread.frames[1]->register_context() : nullptr,
                                       Unsigned_Bits(0x7fff0040), (flags & 4) != 0, base);
        valid = inContext.valid() + general.valid();
    }
    process->process_removed(DSL_Process_Event_Handler::kEnded);
    return valid > 2 ? 1 : 0;
}
