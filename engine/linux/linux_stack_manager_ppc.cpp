/*
 * Walks a PowerPC stack from the innermost frame outwards by handing on one register context: each
 * step appends a frame that takes the present context, then derives the caller's context, which
 * validateContext() accepts or deletes. The innermost frame has its own methods, because there LR
 * may not be saved yet or GPR1 may already be restored; makeTopStackFrame() picks one from the
 * code at the instruction address. buildStack() sets addrSize_ and processor_ before it calls the
 * other methods, which depend on them.
 */
#include <memory>
#include <vector>

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/thread.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_stack_manager.h"
#include "engine/linux/linux_thread.h"
#include "foundation/debugger_settings.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register_context.h"
#include "symbols/dwarf/dwarf_unwind_rules.h"
#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/irdr_symbol.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_symbol.h"

namespace {

// Register numbers as the register context takes them: stack pointer, instruction address and link
// register.
constexpr unsigned kGPR1 = 1;
constexpr unsigned kIAR = 64;
constexpr unsigned kLR = 67;
constexpr int kAllEntries = 1;
// How far the epilog method reads ahead of the instruction address: 172 / 4 = 43 instructions.
constexpr unsigned kEpilogBytes = 172;
// Greatest distance past a function's start at which the prolog method is still tried: 60
// instructions of 4 bytes, the limit itself included.
constexpr unsigned long long kPrologBytes = 240;
// Bounds the walk at 256 callers above frame 0, so 257 frames in all. Steps by call-frame rules do
// not test that the chain rises, so this limit is what ends them if it never does.
constexpr int kMaxCallers = 256;

// The place of an address in the symbol reader: its loaded section, the
// section's executable-module reader and the function there (each null
// when not found).
struct CodePlace {
    DSL_Loaded_Section* section = nullptr;
    const RDR_Executable_Module_Reader* reader = nullptr;
    const RDR_Link_Symbol* function = nullptr;
};

// Fills the place in stages and returns at the first one that fails, so a non-null function
// implies a non-null reader and section.
CodePlace lookUp(Address_Space& space, unsigned long long address) {
    CodePlace place;
    place.section = space.section_at(Unsigned_Bits(address));
    if (place.section == nullptr) return place;
    const RDR_Module* module = place.section->module().reader_module();
    place.reader = module != nullptr ? module->executable_module_reader() : nullptr;
    if (place.reader == nullptr) return place;
    const unsigned number = place.section->section_number();
    // Functions are looked up by offset in their section: 0x10000450 in a section loaded at
    // 0x10000400 becomes 0x50.
    const Unsigned_Bits offset = Unsigned_Bits(address) - place.section->begin().address();
    const RDR_Compiled_Unit* unit = place.reader->find_compiled_unit(number, offset);
    if (unit == nullptr) return place;
    // An address past a function's first instruction is not an entry itself, so the search for an
    // earlier entry follows when the exact one fails.
    place.function = unit->find_function_entry(number, offset, kAllEntries);
    if (place.function == nullptr) place.function = unit->find_previous_function_entry(number, offset, kAllEntries);
    return place;
}

// What to add to a link-time address to get the loaded one: linked at 0x400 and loaded at
// 0x10000400 gives 0x10000000. The subtraction is unsigned and wraps when the section is loaded
// below its link address; adding the result wraps back.
unsigned long long loadBias(const DSL_Loaded_Section& section) {
    return section.begin().address().value() - section.reader_section().virtualAddress.value();
}

bool isFunctionKind(unsigned kind) {
    return kind == SE_PROCEDURE || kind == SE_ENTRY || kind == SE_NAMESPACE_PROC || kind == SE_MEMBER_FUNCTION;
}

// The function's symbol entry, resolved on first use; null when it has none.
const RDR_Symbol* functionSymbol(const RDR_Link_Symbol& function) {
    // setRdrSymbol() works on the link symbol that callers hold as const, hence the cast. The
    // field is read again afterwards and may still be null.
    if (function.symbol == nullptr && function.reader != nullptr)
        function.reader->setRdrSymbol(const_cast<RDR_Link_Symbol&>(function));
    return function.symbol;
}

// The symbol reader's classes below live in its plug-in, whose type
// information the engine does not link: these calls go through the
// classes' virtual tables alone.
#if defined(__GNUC__)
#define VXR_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define VXR_NO_VPTR_CHECK
#endif

// The function's frame-base register from its symbol entry, or null.
VXR_NO_VPTR_CHECK const HSL_Register* symbolFrameBase(const RDR_Symbol& symbol) {
    // The cast is unchecked, so the caller must first have found a function kind in the symbol's
    // entry, as frameBaseRegister() does.
    return static_cast<const IRDR_FunctionSymbol&>(symbol).frameBase();
}

// Every executable reader of the engine's modules is an ELF reader.
VXR_NO_VPTR_CHECK const Dwarf_UnwindRules* readerRules(const RDR_Executable_Module_Reader& reader) {
    return static_cast<const ELF_Executable_Module_Reader&>(reader).dwarf_UnwindRules();
}

// The result may be null; otherwise it is a new context that the caller must pass to a frame or
// delete.
VXR_NO_VPTR_CHECK HSL_Register_Context* unwindWith(const Dwarf_UnwindRules& rules,
                                                   const HSL_Register_Context& context, unsigned long long bias) {
    return rules.unwind(context, bias);
}

using Decoded = std::vector<std::unique_ptr<HSL_Instruction>>;

void decode(Decoded& out, const Byte_String& bytes, unsigned long long address, unsigned length,
            DSL_Loaded_Section* section, unsigned addrSize) {
    int mode = 0;
    // dynamic_cast gives null both for a null section and for one of another class; mode then
    // stays 0.
    if (auto* loaded = dynamic_cast<Loaded_Section*>(section)) mode = loaded->width();
    List<HSL_Instruction*> decoded;
    HSL_Disassembler::instance().disassemble(decoded, bytes, Unsigned_Bits(address), length, 0,
                                             static_cast<HSL_Disassembler::Mode>(mode),
                                             static_cast<HSL_Disassembler::Optimization>(1), nullptr,
                                             static_cast<int>(addrSize));
    // The disassembler hands back raw pointers; out takes them over, so the instructions are freed
    // with it on every return path of the callers.
    for (unsigned i = 0; i < decoded.count(); ++i) out.emplace_back(decoded[i]);
}

// A clone with every register invalid that starts at the back chain.
HSL_Register_Context* backChainContext(const HSL_Register_Context& from, unsigned long long backChain,
                                       unsigned long long returnAddress) {
    HSL_Register_Context* next = from.clone();
    // The callee's register values must not pass for the caller's. Only GPR1 is known, as the back
    // chain is the caller's stack pointer. IAR is left to makeDefaultTopStackFrame() or to
    // validateContext(), which derives it from the return address.
    next->invalidateAll();
    next->stackPointer = backChain;
    next->stackPointerValid = true;
    next->returnAddress = returnAddress;
    next->returnAddressValid = true;
    next->setRegister(kGPR1, backChain);
    return next;
}

// A 64-bit module's function symbols name descriptors in a data section,
// whose first doubleword is the function's code address. The greatest such
// address in the code section at or below address, through the symbols the
// module exports; false when none is.
bool descriptorEntry(const HSL_Register_Context& context, DSL_Loaded_Section& code, unsigned long long address,
                     unsigned long long& entry) {
    const RDR_Module* module = code.module().reader_module();
    const RDR_Executable_Module_Reader* reader = module != nullptr ? module->executable_module_reader() : nullptr;
    if (reader == nullptr) return false;
    const unsigned long long codeBegin = code.begin().address().value();
    struct Table {
        unsigned id;
        Byte_String bytes;
        unsigned got;
    };
    // Contents of the data sections met so far, so that many descriptors in one section cost a
    // single read of the debuggee's memory.
    std::vector<Table> tables;
    bool found = false;
    const List<const RDR_Export_Symbol*>& exports = reader->export_symbols();
    for (unsigned i = 0; i < exports.count(); ++i) {
        const RDR_Link_Symbol* symbol = exports[i]->linkSymbol;
        if (symbol == nullptr || symbol->section == nullptr || (symbol->section->flags & RDR_Section::kData) == 0)
            continue;
        Table* table = nullptr;
        for (Table& t : tables)
            if (t.id == symbol->section->id) table = &t;
        // The entry is added before the read, so a section that cannot be read is not tried again:
        // its got stays 0 and its symbols are skipped below. The pointer is taken after
        // push_back(), which may move the elements.
        if (table == nullptr) {
            tables.push_back(Table{symbol->section->id, Byte_String(), 0});
            table = &tables.back();
            List<DSL_Loaded_Section*>& sections = code.module().sections();
            for (unsigned s = 0; s < sections.count(); ++s) {
                if (sections[s]->section_number() != table->id) continue;
                const unsigned long long size = sections[s]->reader_section().size.value();
                // The length passed to read_memory() is an unsigned int, so a larger size would be
                // cut by the cast.
                if (size <= 0xFFFFFFFFull)
                    table->got = context.context->read_memory(table->bytes, sections[s]->begin().address(),
                                                              static_cast<unsigned>(size));
                break;
            }
        }
        const unsigned long long at = symbol->offset.value();
        // The whole doubleword must lie in what was read: with 24 bytes, offset 16 is the last one
        // accepted.
        if (at + 8 > table->got) continue;
        const unsigned long long target = target_bytes::readU64(table->bytes.data() + at);
        // Keeps the nearest entry at or below address. For address 0x1050 and targets 0x1000,
        // 0x1080 and 0x1040, entry becomes 0x1000, skips 0x1080 as too high and ends as 0x1040.
        if (target < codeBegin || target > address || (found && target <= entry)) continue;
        entry = target;
        found = true;
    }
    return found;
}

}  // namespace

// The DEBUG_FRAME setting is read once, here, so a later change reaches only managers made
// afterwards.
LINUX_StackManagerPPC::LINUX_StackManagerPPC(LINUX_Thread& thread)
    : LINUX_StackManager(thread), space_(thread.linux_process().linux_space()),
      context_(new Thread_Machine_Expression_Context(thread)),
      useUnwindRules_(DebuggerSettings::instance()->number(DebuggerSettings::kDEBUG_FRAME) != 0) {}

LINUX_StackManagerPPC::~LINUX_StackManagerPPC() {
    // The frames hold register contexts created on context_, so they have to go before it. The
    // base destructor then finds an empty list.
    invalidate();
    delete context_;
}

void LINUX_StackManagerPPC::appendFrame(HSL_Register_Context* context, unsigned long long frameBase,
                                        unsigned long long code, unsigned long long returnAddress, int size) {
    // GPR1 is read while the context is still the caller's; from the next statement on it belongs
    // to the frame.
    const unsigned long long stack = context->registerValue(kGPR1);
    frames_.append(new Stack_Frame(space_, Unsigned_Bits(frameBase), Unsigned_Bits(code),
                                   Unsigned_Bits(returnAddress), Unsigned_Bits(stack), size, 0, nullptr, nullptr,
                                   context));
}

unsigned long long LINUX_StackManagerPPC::frameBaseValue(const HSL_Register_Context& context,
                                                         const HSL_Register* frameBase) const {
    return frameBase != nullptr ? context.registerValue(*frameBase) : 0;
}

unsigned long long LINUX_StackManagerPPC::backChain(const HSL_Register_Context& context) const {
    // The PowerPC ABIs keep the caller's stack pointer in the word at GPR1, 4 or 8 bytes wide by
    // address size.
    return context.readInteger(Unsigned_Bits(context.registerValue(kGPR1)), addrSize_);
}

int LINUX_StackManagerPPC::frameSize(const HSL_Register_Context& context, unsigned long long chain) const {
    const unsigned long long stack = context.registerValue(kGPR1);
    // A stack pointer of 0x1000 and a chain of 0x1040 give 64. The stack grows downwards, so a
    // chain that is not above the stack pointer measures no frame and gives 0.
    return chain > stack ? static_cast<int>(static_cast<unsigned>(chain - stack)) : 0;
}

const Dwarf_UnwindRules* LINUX_StackManagerPPC::unwindRules(const DSL_Loaded_Section* section) const {
    // Null from here on means that the caller has to do without rules and use the back chain or
    // the prolog instead.
    if (!useUnwindRules_ || section == nullptr) return nullptr;
    const RDR_Module* module = section->module().reader_module();
    const RDR_Executable_Module_Reader* reader = module != nullptr ? module->executable_module_reader() : nullptr;
    if (reader == nullptr) return nullptr;
    return readerRules(*reader);
}

Unsigned_Bits LINUX_StackManagerPPC::readReturnAddress(const Unsigned_Bits& chain,
                                                       const HSL_Register_Context& context) const {
    // A function saves LR in its caller's frame, at 16 bytes in the 64-bit layout and 4 in the
    // 32-bit one: a 32-bit chain of 0x1040 is read at 0x1044.
    const unsigned offset = addrSize_ == 8 ? 16 : 4;
    return Unsigned_Bits(context.readInteger(chain + Unsigned_Bits(offset), addrSize_));
}

const HSL_Register* LINUX_StackManagerPPC::frameBaseRegister(const RDR_Link_Symbol& function) const {
    const RDR_Symbol* symbol = functionSymbol(function);
    const SYMBOL_ENTRY* entry = symbol != nullptr ? symbol->symbol_entry() : nullptr;
    // The kind test guards the unchecked cast in symbolFrameBase(). Other kinds, and functions
    // that name no register, get the processor's default.
    if (entry != nullptr && isFunctionKind(entry->kind)) {
        const HSL_Register* reg = symbolFrameBase(*symbol);
        if (reg != nullptr) return reg;
    }
    return processor_->defaultFrameBaseRegister();
}

void LINUX_StackManagerPPC::buildStack() {
    addrSize_ = thread_.linux_process().addr_size();
    processor_ = &HSL_Processor::instance(addrSize_);
    // Not deleted here: every path through makeTopStackFrame() appends this context as frame 0,
    // which then owns it.
    HSL_Register_Context* live = processor_->createRegisterContext(*context_);
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Building stack at instruction address 0x%llx.  Current Stack pointer = 0x%llx",
             live->registerValue(kIAR), live->registerValue(kGPR1));
    HSL_Register_Context* context = makeTopStackFrame(*live);

    for (int counter = kMaxCallers - 1; counter >= 0; --counter) {
        // A refused context has already been deleted, so there is nothing to free on return; the
        // frames so far stand as the whole stack.
        context = validateContext(context);
        if (context == nullptr) return;
        // The outermost frame has a zero back chain, so a zero GPR1 marks the end and gets no
        // frame. No frame owns the context yet, hence the delete.
        if (context->registerValue(kGPR1) == 0) {
            delete context;
            return;
        }
        const unsigned long long returnAddress = context->returnAddress.value();
        // The return address is the instruction after the call. Four bytes back is the call
        // itself, so 0x1008 is shown as 0x1004 and the frame points at the calling line, not the
        // next one.
        context->setRegister(kIAR, returnAddress - 4);

        HSL_Register_Context* unwound = nullptr;
        CodePlace place;
        // A return address outside the loaded sections does not stop the walk: the default
        // frame-base register and the back chain still serve.
        DSL_Loaded_Section* section = space_.section_at(Unsigned_Bits(returnAddress));
        if (section != nullptr) {
            if (const Dwarf_UnwindRules* rules = unwindRules(section))
                unwound = unwindWith(*rules, *context, loadBias(*section));
            place = lookUp(space_, returnAddress);
        }
        const HSL_Register* frameBase =
            place.function != nullptr ? frameBaseRegister(*place.function) : processor_->defaultFrameBaseRegister();
        const unsigned long long stack = context->registerValue(kGPR1);
        const unsigned long long chain = backChain(*context);
        const unsigned long long base = frameBaseValue(*context, frameBase);
        const int size = frameSize(*context, chain);
        // Taken before the append. With two frames present it is 2, and afterwards count() is 3,
        // so both traces below name the next frame as 3.
        const unsigned frameNumber = frames_.count();
        // Keeps this frame's registers readable after the append, while context moves on to the
        // caller.
        HSL_Register_Context& current = *context;
        appendFrame(context, base, returnAddress - 4, returnAddress, size);

        if (unwound != nullptr) {
            // When the rules recover no return address, the value of LR in this frame's context
            // stands in for it.
            if (!unwound->returnAddressValid) {
                unwound->returnAddress = current.registerValue(kLR);
                unwound->returnAddressValid = true;
            }
            // The back chain, not the rules, decides the caller's stack pointer; it replaces
            // whatever the rules left in GPR1.
            unwound->stackPointer = chain;
            unwound->stackPointerValid = true;
            unwound->setRegister(kGPR1, chain);
            traceDSL(__PRETTY_FUNCTION__, __LINE__,
                     "Context for frame %d found using unwind rules.  Instruction address = 0x%llx.  Stack pointer = "
                     "0x%llx",
                     static_cast<int>(frames_.count()), returnAddress - 4, chain);
            context = unwound;
        } else if (chain > stack) {
            // The chain lies above the stack pointer, so it can be the caller's frame, and the
            // return address is read from the LR slot there.
            context = backChainContext(current, chain, readReturnAddress(Unsigned_Bits(chain), current).value());
            traceDSL(__PRETTY_FUNCTION__, __LINE__,
                     "Context for frame %d found using default method.  Instruction address = 0x%llx.  Stack pointer "
                     "= 0x%llx",
                     static_cast<int>(frameNumber + 1), context->returnAddress.value() - 4, chain);
        } else {
            // A chain that is zero or does not rise ends the walk. The context already belongs to
            // the frame just appended, so nothing is deleted.
            return;
        }
    }
    // Reached only when the caller limit runs out: the context derived last has no frame to own
    // it.
    delete context;
}

// Appends frame 0, which takes live, and returns the context for frame 1, or null when the rules
// yield none.
HSL_Register_Context* LINUX_StackManagerPPC::makeTopStackFrame(HSL_Register_Context& live) {
    const unsigned long long iar = live.registerValue(kIAR);
    CodePlace place = lookUp(space_, iar);
    if (place.section == nullptr) return makeDefaultTopStackFrame(live, nullptr);
    if ((place.section->reader_section().flags & RDR_Section::kLinkageTable) != 0) return makePLTtopStackFrame(live);
    if (place.function == nullptr) {
        // A 64-bit function known only by its descriptor: a stop in its
        // prologue as for any other function without rules.
        unsigned long long start = 0;
        // start is set only when descriptorEntry() succeeds, and then it is at or below iar, so
        // the difference cannot wrap. Further than kPrologBytes in, the default method takes over.
        if (addrSize_ == 8 && descriptorEntry(live, *place.section, iar, start) && iar - start <= kPrologBytes)
            return prologFrame(live, *place.section, start, processor_->defaultFrameBaseRegister(), nullptr, nullptr);
        return makeDefaultTopStackFrame(live, nullptr);
    }
    const Dwarf_UnwindRules* rules = unwindRules(place.section);
    const RDR_Symbol* symbol = functionSymbol(*place.function);
    const SYMBOL_ENTRY* entry = symbol != nullptr ? symbol->symbol_entry() : nullptr;
    // Without a symbol entry the prolog's length is unknown, so prologFrame() judges by the
    // distance from the function's start alone.
    if (entry == nullptr) return makePrologTopStackFrame(live, *place.section, *place.function, rules);
    const HSL_Register* frameBase = frameBaseRegister(*place.function);
    unsigned long long bodyStart = 0;
    if (entry->kind == SE_MEMBER_FUNCTION)
        bodyStart = entry->address().value() + entry->body.memberFunction.prologLength;
    else if (isFunctionKind(entry->kind))
        bodyStart = entry->address().value() + entry->body.procedure.prologLength;
    else
        return makePrologTopStackFrame(live, *place.section, *place.function, rules);

    // bodyStart is an offset in the section too. An entry at 0x200 with a prolog of 0x10 bytes has
    // its body at 0x210: a stop at offset 0x20C goes to the prolog method, one at 0x210 to the
    // tests below.
    const unsigned long long offset = iar - place.section->begin().address().value();
    if (offset >= bodyStart) {
        // Tried before the rules and the prolog, since in an epilog GPR1 may already be the
        // caller's and its back chain would then skip that caller. Null leaves live unowned, so
        // the next method can use it.
        if (HSL_Register_Context* next = makeEpilogTopStackFrame(live, frameBase)) return next;
        if (rules != nullptr) return makeUnwindTopStackFrame(live, *rules, *place.section, *place.function);
        return makePrologTopStackFrame(live, *place.section, *place.function, nullptr);
    }
    return makePrologTopStackFrame(live, *place.section, *place.function, rules);
}

HSL_Register_Context* LINUX_StackManagerPPC::makeDefaultTopStackFrame(HSL_Register_Context& live,
                                                                      const HSL_Register* frameBase) {
    // Callers come here without knowing where in the function the thread stopped, so an epilog is
    // ruled out before the back chain is used.
    if (HSL_Register_Context* next = makeEpilogTopStackFrame(live, frameBase)) return next;
    const unsigned long long chain = backChain(live);
    const unsigned long long returnAddress = readReturnAddress(Unsigned_Bits(chain), live).value();
    // A chain of 0 gives the new context a zero GPR1, at which buildStack() ends the walk after
    // frame 0.
    HSL_Register_Context* next = backChainContext(live, chain, returnAddress);
    next->setRegister(kIAR, returnAddress - 4);
    appendFrame(&live, frameBaseValue(live, frameBase), live.registerValue(kIAR), 0, frameSize(live, chain));
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Context for frame 1 found using default method.  Instruction address = 0x%llx.  Stack pointer = 0x%llx",
             returnAddress - 4, chain);
    return next;
}

HSL_Register_Context* LINUX_StackManagerPPC::makeEpilogTopStackFrame(HSL_Register_Context& live,
                                                                     const HSL_Register* frameBase) {
    const unsigned long long iar = live.registerValue(kIAR);
    Byte_String bytes;
    // The read may stop short, for example at the end of mapped memory; whatever arrived is
    // decoded, and only an empty read gives up.
    const unsigned got = live.context->read_memory(bytes, Unsigned_Bits(iar), kEpilogBytes);
    if (got == 0) return nullptr;
    Decoded code;
    decode(code, bytes, iar, got, space_.section_at(Unsigned_Bits(iar)), addrSize_);
    // The instructions are played forward on a copy, so live keeps the thread's real registers for
    // frame 0 or for another method. The copy is freed on each null return.
    std::unique_ptr<HSL_Register_Context> clone(live.clone());
    bool decided = false;
    for (const auto& instruction : code) {
        // Once LR or GPR1 is unknown, no caller can be derived, so going on is pointless.
        if (!clone->isRegisterValid(kLR) || !clone->isRegisterValid(kGPR1)) break;
        const int result = clone->doEpilogInstruction(*instruction);
        if (result == HSL_Register_Context::kEpilogContinues) continue;
        // Only kFrameLeft proves an epilog. Any other result, or running out of instructions while
        // still undecided, means null.
        decided = result == HSL_Register_Context::kFrameLeft;
        break;
    }
    if (!decided || !clone->isRegisterValid(kLR) || !clone->isRegisterValid(kGPR1)) return nullptr;
    // Appended only now that success is certain, since callers rely on nothing being appended when
    // null is returned.
    appendFrame(&live, frameBaseValue(live, frameBase), iar, 0, 0);
    HSL_Register_Context* next = clone.release();
    const unsigned long long lr = next->registerValue(kLR);
    // After the simulated epilog GPR1 and LR hold what the caller will see on return, so no stack
    // memory is consulted for them here.
    next->stackPointer = next->registerValue(kGPR1);
    next->stackPointerValid = true;
    next->returnAddress = lr;
    next->returnAddressValid = true;
    next->setRegister(kIAR, lr - 4);
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Context for frame 1 found using epilog method.  Instruction address = 0x%llx.  Stack pointer = 0x%llx",
             lr - 4, next->stackPointer.value());
    return next;
}

HSL_Register_Context* LINUX_StackManagerPPC::makePLTtopStackFrame(HSL_Register_Context& live) {
    // A linkage stub runs before the called function has made a frame, so LR holds the return
    // address and GPR1 is still the caller's. Frames 0 and 1 therefore share one stack pointer,
    // and frame 0 has size 0.
    HSL_Register_Context* next = live.clone();
    const unsigned long long lr = live.registerValue(kLR);
    next->returnAddress = lr;
    next->returnAddressValid = true;
    next->stackPointer = live.registerValue(kGPR1);
    next->stackPointerValid = true;
    next->setRegister(kIAR, lr - 4);
    appendFrame(&live, 0, live.registerValue(kIAR), 0, 0);
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Context for frame 1 found using PLT method.  Instruction address = 0x%llx.  Stack pointer = 0x%llx",
             lr - 4, next->stackPointer.value());
    return next;
}

HSL_Register_Context* LINUX_StackManagerPPC::makePrologTopStackFrame(HSL_Register_Context& live,
                                                                     const DSL_Loaded_Section& section,
                                                                     const RDR_Link_Symbol& function,
                                                                     const Dwarf_UnwindRules* rules) {
    return prologFrame(live, section, section.begin().address().value() + function.offset.value(),
                       frameBaseRegister(function), rules, &function);
}

HSL_Register_Context* LINUX_StackManagerPPC::prologFrame(HSL_Register_Context& live, const DSL_Loaded_Section& section,
                                                         unsigned long long start, const HSL_Register* frameBase,
                                                         const Dwarf_UnwindRules* rules,
                                                         const RDR_Link_Symbol* function) {
    // makeUnwindTopStackFrame() needs a function; with the rules cleared, the two places below
    // that dereference function are not reached when it is null.
    if (function == nullptr) rules = nullptr;
    const unsigned long long iar = live.registerValue(kIAR);
    // The order matters: for an iar below start the unsigned difference would wrap to a huge
    // number.
    if (iar < start || iar - start > kPrologBytes) return makeDefaultTopStackFrame(live, frameBase);
    std::unique_ptr<HSL_Register_Context> clone(live.clone());
    // At the very first instruction nothing has run yet, so there is nothing to undo and the copy
    // already shows the registers at entry.
    if (iar > start) {
        const unsigned length = static_cast<unsigned>(iar - start);
        Byte_String bytes;
        // Undoing needs every instruction since the start, so a short read leaves only the rules
        // or the default method.
        if (live.context->read_memory(bytes, Unsigned_Bits(start), length) < length) {
            clone.reset();
            if (rules != nullptr) return makeUnwindTopStackFrame(live, *rules, section, *function);
            return makeDefaultTopStackFrame(live, frameBase);
        }
        Decoded code;
        decode(code, bytes, start, length, const_cast<DSL_Loaded_Section*>(&section), addrSize_);
        // Undone from the last one executed back to the first, since each step expects the state
        // its instruction left: of three instructions, 2, 1, 0.
        for (std::size_t i = code.size(); i-- > 0;) clone->undoPrologInstruction(*code[i]);
    }
    // Undoing may leave LR or GPR1 without a known value; the copy is then dropped and live, still
    // unowned, goes to another method.
    if (!clone->isRegisterValid(kLR) || !clone->isRegisterValid(kGPR1)) {
        clone.reset();
        if (rules != nullptr) return makeUnwindTopStackFrame(live, *rules, section, *function);
        return makeDefaultTopStackFrame(live, frameBase);
    }
    const unsigned long long lr = live.registerValue(kLR);
    const unsigned long long chain = backChain(live);
    appendFrame(&live, frameBaseValue(live, frameBase), iar, 0, 0);
    HSL_Register_Context* next = clone.release();
    // GPR1 in next keeps the value that undoing gave it, and this register, not the stackPointer
    // field, is what validateContext() and buildStack() read.
    next->returnAddress = lr;
    next->returnAddressValid = true;
    next->setRegister(kIAR, lr - 4);
    next->stackPointer = chain;
    next->stackPointerValid = true;
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Context for frame 1 found using prolog method.  Instruction address = 0x%llx.  Stack pointer = 0x%llx",
             lr - 4, chain);
    return next;
}

HSL_Register_Context* LINUX_StackManagerPPC::makeUnwindTopStackFrame(HSL_Register_Context& live,
                                                                     const Dwarf_UnwindRules& rules,
                                                                     const DSL_Loaded_Section& section,
                                                                     const RDR_Link_Symbol& function) {
    const HSL_Register* frameBase = frameBaseRegister(function);
    const unsigned long long chain = backChain(live);
    const unsigned long long lr = live.registerValue(kLR);
    HSL_Register_Context* next = unwindWith(rules, live, loadBias(section));
    // Appended before the null test, so live has an owner even when the rules fail; buildStack()
    // then ends with frame 0 alone.
    appendFrame(&live, frameBaseValue(live, frameBase), live.registerValue(kIAR), 0, 0);
    if (next == nullptr) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "No context for frame %d using unwind rules.", 1);
        return nullptr;
    }
    // When the rules give no return address, the live LR is used, as in a function that has not
    // saved it.
    if (!next->returnAddressValid) {
        next->returnAddress = lr;
        next->returnAddressValid = true;
    }
    next->stackPointer = chain;
    next->stackPointerValid = true;
    next->setRegister(kGPR1, chain);
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Context for frame %d found using unwind rules.  Instruction address = 0x%llx.  Stack pointer = 0x%llx",
             1, next->returnAddress.value() - 4, chain);
    return next;
}

// Takes over the context: the caller must go on with the returned pointer only, because a refusal
// deletes the object. Frame 0 never passes through here, as its instruction need not be a call.
HSL_Register_Context* LINUX_StackManagerPPC::validateContext(HSL_Register_Context* context) const {
    if (context == nullptr) return nullptr;
    auto refuse = [context]() -> HSL_Register_Context* {
        delete context;
        return nullptr;
    };
    if (!context->isRegisterValid(kGPR1)) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Context invalid - Stack pointer unavailable.");
        return refuse();
    }
    // Contexts made by backChainContext() in the walk arrive without IAR; it is set to the call
    // before the return address so that the tests below can use it.
    if (!context->isRegisterValid(kIAR)) {
        if (!context->returnAddressValid) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Context Invalid - Instruction pointer unavailable.");
            return refuse();
        }
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Instruction pointer built from return address.");
        context->setRegister(kIAR, context->returnAddress.value() - 4);
    }
    const unsigned long long stack = context->registerValue(kGPR1);
    const unsigned long long iar = context->registerValue(kIAR);
    // Instructions lie on 4-byte boundaries, so a return address of 0x1006 gives IAR 0x1002 and is
    // refused. The stack pointer must be a multiple of 4 as well.
    if (stack % 4 != 0 || iar % 4 != 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Context Invalid - One or more registers in the context contain invalid values.  GPR1 (stack "
                 "pointer) = 0x%llx.  IAR = 0x%llx.",
                 stack, iar);
        return refuse();
    }
    // Accepted without looking at the instruction, since buildStack() makes no frame from it and
    // stops.
    if (stack == 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Context is for top stack frame.  IAR = 0x%llx.", iar);
        return context;
    }
    Byte_String bytes;
    // A real caller is stopped at a call. Checking the instruction there ends the walk when a
    // stale or overwritten stack word was taken for a return address.
    if (context->context->read_memory(bytes, Unsigned_Bits(iar), 4) < 4) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Context Invalid - Cannot read instruction at IAR = 0x%llx.", iar);
        return refuse();
    }
    Decoded code;
    decode(code, bytes, iar, 4, space_.section_at(Unsigned_Bits(iar)), addrSize_);
    // The bytes may decode to no instruction at all, so this comes before code[0] is used.
    if (code.empty()) return refuse();
    if (code[0]->is_call()) return context;
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Context Invalid -  Instruction at IAR = 0x%llx is not a call.  Instruction = 0x%X.", iar,
             static_cast<unsigned>(context->readInteger(Unsigned_Bits(iar), 4)));
    // Comes after the trace, which still reads memory through the context that refuse() deletes.
    return refuse();
}
