// LCCI_Expression_Services: the callback tables the engine hands to an
// evaluator plug-in (memory, registers, sections, symbols, contexts, call
// stack, DWARF locations, trace), and the text encoding of the plug-in
// being called.
#ifndef ENGINE_LANGUAGE_LCCI_EXPRESSION_SERVICES_H
#define ENGINE_LANGUAGE_LCCI_EXPRESSION_SERVICES_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/language/evaluator_plugin_types.h"

class HSL_Register;

class LCCI_Expression_Services {
public:
    // The services, made on first use and never destroyed.
    static LCCI_Expression_Services* instance();

    // Every entry set; the binding hands these to the plug-ins.
    DBG2_SERVICE_FUNCTIONS* version2_table() { return &version2_; }
    DBG_SERVICE_FUNCTIONS* version1_table() { return &version1_; }

    // 0 native code page, 1 UTF-8: how names from the plug-in are read.
    // Set on the dispatcher thread before each call into a plug-in; other
    // threads may read it.
    void set_text_encoding(int encoding) { encoding_.store(encoding, std::memory_order_relaxed); }
    int text_encoding() const { return encoding_.load(std::memory_order_relaxed); }

    // The 32-bit register id of the version-1 calls and back: the register's
    // address where pointers have 32 bits, else a key naming the processor
    // model and the register's place in it. 0 for none; an id that names no
    // register gives null.
    static std::uint32_t version1_register_id(const HSL_Register* reg);
    static const HSL_Register* version1_register(std::uint32_t id);
    // The register of a version-2 id (an address), null when it is none of
    // the processors' registers.
    static const HSL_Register* version2_register(std::uintptr_t id);

    // Kind names as the trace prints them; "" for a value without one.
    static const char* symbol_kind_name(unsigned kind);
    static const char* type_kind_name(unsigned kind);
    // The bit of a symbol kind in a search mask; 0 for kinds never taken.
    static unsigned symbol_kind_bit(unsigned kind);

    // The block of the last successful symbol-list search: freed by the
    // next successful one.
    SYMBOL_LIST* replace_symbol_list(SYMBOL_LIST* block);

    LCCI_Expression_Services(const LCCI_Expression_Services&) = delete;
    LCCI_Expression_Services& operator=(const LCCI_Expression_Services&) = delete;

private:
    LCCI_Expression_Services();
    ~LCCI_Expression_Services() = default;

    DBG2_SERVICE_FUNCTIONS version2_;
    DBG_SERVICE_FUNCTIONS version1_;
    std::atomic<int> encoding_;
    std::mutex listLock_;
    SYMBOL_LIST* symbolList_;
};

#endif
