// The evaluator adapters over a plug-in's function table, the evaluator
// base, its data types and its demangler.
#include "engine/language/lcci_expression_evaluator.h"

#include <cstring>

#include "engine/language/lcci_expression_services.h"
#include "foundation/byte_string.h"
#include "foundation/fatal_error.h"
#include "foundation/message.h"
#include "foundation/trace.h"

namespace {

using Handle = void*;
using UBYTE1 = unsigned char;

// Codes 1 to 7, 10 and 11 pass through; others, such as 8 or 12, become 0. The evaluator keeps
// this result beside the raw code.
int knownLanguage(int language) {
    switch (language) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 10: case 11: return language;
    default: return 0;
    }
}

// Plug-in entries take plain untyped handles, so the const is cast away here for the crossing
// only.
void* ctx(const LCC_Eval_Context_Info* context) {
    return const_cast<void*>(static_cast<const void*>(context));
}

// The bytes of a text, zero-terminated; never null.
const UBYTE1* bytes(const ByteString& text) {
    // An empty text may have no data pointer, and the static zero byte stands in for it. Otherwise
    // the pointer is into text, so callers keep the ByteString in a local variable until the
    // plug-in call has returned.
    static const UBYTE1 empty[1] = {0};
    const UBYTE1* data = text;
    return data != nullptr ? data : empty;
}

Unsigned_Bits fromAddress(const EE_ADDR& address) {
    // Only a width of exactly 64 reads value64. Any other width reads value32, including the 0 of
    // an EE_ADDR that the plug-in left untouched.
    return address.bits == 64 ? Unsigned_Bits(address.value64) : Unsigned_Bits(0, address.value32);
}

}  // namespace

void callPluginGuarded(void (*call)(void*), void* data) {
    int signal = 0;
    // The guard reports a fault as false with the signal number. Throwing it on as SignalOccurred
    // lets each adapter turn a fault into the failure answer of its own entry.
    if (!runWithFaultGuard(call, data, signal)) throw SignalOccurred(signal);
}

// ---- the evaluator base ----

void LCC_Data_Type::set_default_representation(DBG_REPS rep) {
    // The evaluator is told first, but default_ changes in any case: a table evaluator without the
    // entry, or whose entry faults, gives no sign of it.
    if (evaluator_ != nullptr) evaluator_->set_default_representation(type_, rep);
    default_ = rep;
}

LCC_Expression_Evaluator::LCC_Expression_Evaluator(int language)
    : language_(language), knownLanguage_(knownLanguage(language)), demangler_(nullptr) {}

LCC_Expression_Evaluator::~LCC_Expression_Evaluator() {
    // The evaluator owns its data types. A derived destructor has already run by now, so for a
    // table evaluator the plug-in's terminate entry has been called and nothing here may call the
    // plug-in.
    for (LCC_Data_Type* type : dataTypes_) delete type;
    // Never left behind in the demangler list, pointing at a dead evaluator.
    if (demangler_ != nullptr) {
        CUL_Demangler::unregisterDemangler(demangler_);
        delete demangler_;
    }
}

CUL_Demangler* LCC_Expression_Evaluator::demangler() {
    // Made on first request and kept, so later calls return the same object. It gets the raw
    // language code, not the one reduced by knownLanguage().
    if (demangler_ == nullptr) demangler_ = new LCC_Evaluator_Demangler(*this, language_);
    return demangler_;
}

int LCC_Evaluator_Demangler::demangle(int scheme, const char* name, ByteString& full, ByteString& base) {
    // No name means no plug-in call: the answer is 0, and full and base keep what they held.
    if (name == nullptr || name[0] == '\0') return 0;
    char* f = nullptr;
    char* b = nullptr;
    evaluator_->lock().request();
    int rc = 0;
    // The lock is requested and released by hand, so it must be released on the throwing path too;
    // otherwise the next caller would wait for it forever.
    try {
        rc = evaluator_->_demangle_name(scheme, name, &f, &b);
    } catch (...) {
        evaluator_->lock().release();
        throw;
    }
    evaluator_->lock().release();
    // A null text becomes an empty string, because strlen() must not be given null.
    full = ByteString(f != nullptr ? f : "", f != nullptr ? static_cast<unsigned>(std::strlen(f)) : 0);
    base = ByteString(b != nullptr ? b : "", b != nullptr ? static_cast<unsigned>(std::strlen(b)) : 0);
    return rc;
}

int LCC_Evaluator_Demangler::remangle(int scheme, int kind, const char* name, ByteString& mangled,
                                      ByteString& remangled, ByteString& demangled) {
    // The three texts are filled in the order mangled, remangled, demangled. The outs array below
    // must keep that order, since the loop pairs them by index.
    char* texts[3] = {nullptr, nullptr, nullptr};
    evaluator_->lock().request();
    int rc = 0;
    try {
        rc = evaluator_->_remangle_name(scheme, kind, name, &texts[0], &texts[1], &texts[2]);
    } catch (...) {
        evaluator_->lock().release();
        throw;
    }
    evaluator_->lock().release();
    ByteString* outs[3] = {&mangled, &remangled, &demangled};
    for (int i = 0; i < 3; ++i) {
        const char* t = texts[i] != nullptr ? texts[i] : "";
        *outs[i] = ByteString(t, static_cast<unsigned>(std::strlen(t)));
    }
    return rc;
}

// ---- the adapters ----

LCCI_Table_Evaluator::LCCI_Table_Evaluator(int language, int version, const EvaluatorEntry* entries, unsigned count)
    : LCC_Expression_Evaluator(language), table_(), version_(version), encoding_(0) {
    // Slots follow the numbering of version 2. A version 1 table lies two places lower, so its
    // entry 16 goes to slot 18, and the methods below can use one number for both versions. Slots
    // not filled stay null, because table_ is value-initialized.
    const unsigned shift = version == 1 ? 2 : 0;
    for (unsigned i = 0; i < count && i + shift < kEvaluator2Entries; ++i) table_[i + shift] = entries[i];
    // Version 1 has no entries 36 to 42 of version 2 (nor 0 and 1).
    if (version == 1) {
        // Slots 38 and up are emptied for version 1 whatever count was passed, while 36 and 37
        // keep what the table supplied. The null slots make the methods that use them take their
        // fallback answers.
        for (unsigned i = 38; i < kEvaluator2Entries; ++i) table_[i] = nullptr;
        table_[0] = table_[1] = nullptr;
    }
}

LCCI_Table_Evaluator::~LCCI_Table_Evaluator() {
    // Gives the plug-in its chance to shut down, if it has an entry for that. A fault is
    // swallowed, because an exception leaving a destructor would end the program.
    auto terminate = entry<void (*)()>(33);
    if (terminate == nullptr) return;
    prepare();
    try {
        callPlugin([&] { terminate(); });
    } catch (const SignalOccurred&) {
    }
}

LCCI_Expression_Evaluator1::LCCI_Expression_Evaluator1(int language, const DBG_EVALUATOR_FUNCTIONS& table)
    : LCCI_Table_Evaluator(language, 1, table.entry, kEvaluator1Entries) {}

LCCI_Expression_Evaluator2::LCCI_Expression_Evaluator2(int language, const DBG2_EVALUATOR_FUNCTIONS& table)
    : LCCI_Table_Evaluator(language, 2, table.entry, kEvaluator2Entries) {
    // Slot 40 tells whether the plug-in's texts are UTF-8, and is handed this adapter's own table.
    // A nonzero answer selects UTF-8; no entry, zero or a fault leaves the native encoding. It
    // must be asked before any text crosses, since encoding() and prepare() depend on it.
    auto utf8 = reinterpret_cast<int (*)(DBG2_EVALUATOR_FUNCTIONS*)>(table_[40]);
    if (utf8 == nullptr) return;
    int answer = 0;
    try {
        callPlugin([&] { answer = utf8(reinterpret_cast<DBG2_EVALUATOR_FUNCTIONS*>(table_)); });
    } catch (const SignalOccurred&) {
        answer = 0;
    }
    encoding_ = answer != 0 ? 1 : 0;
}

EncodedString::Encoding LCCI_Table_Evaluator::encoding() const {
    return encoding_ == 1 ? EncodedString::kUTF8 : EncodedString::kNative;
}

void LCCI_Table_Evaluator::prepare() const {
    // The services object is shared by the evaluators, so the encoding set for another plug-in may
    // still be in force. Methods therefore call this before entering the plug-in, so that calls it
    // makes back into the services use its own encoding.
    LCCI_Expression_Services::instance()->set_text_encoding(encoding_);
}

EncodedString& LCCI_Table_Evaluator::nameFrom(EncodedString& out, const UBYTE1* text) const {
    // The text is read in the plug-in's encoding, and null gives an empty name. Returning out lets
    // the name makers end in a single return.
    out = text != nullptr ? EncodedString(text, encoding()) : EncodedString();
    return out;
}

// These are macros rather than functions so that __PRETTY_FUNCTION__ and __LINE__ name the adapter
// that uses them.
#define ENTRY_TRACE() traceLCC(__PRETTY_FUNCTION__, __LINE__, "Entry.")
#define EXIT_RC(rc) traceLCC(__PRETTY_FUNCTION__, __LINE__, "Exit.  rc = %d", (rc))

void LCCI_Table_Evaluator::reset_internal_representation(LCC_Eval_Internal_Representation* rep) {
    // The entry is optional. This method has its own guard, so when the reset faults inside
    // evaluate(), test(), validate() or a result address call, that caller still goes on to its
    // own entry.
    auto f = entry<void (*)(Handle)>(3);
    if (f == nullptr) return;
    prepare();
    try {
        callPlugin([&] { f(rep); });
    } catch (const SignalOccurred&) {
    }
}

int LCCI_Table_Evaluator::evaluate(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context,
                                   EncodedString& text, LCC_Eval_Evaluate_Result_Info*& info) {
    auto f = entry<int (*)(Handle, Handle, Handle*, UBYTE1**)>(18);
    // 33 is the answer for a missing entry and for a fault alike. The caller cannot tell these
    // from a plug-in that returned 33 itself.
    if (f == nullptr) return 33;
    ENTRY_TRACE();
    prepare();
    int rc = 33;
    try {
        reset_internal_representation(rep);
        Handle result = nullptr;
        UBYTE1* out = nullptr;
        callPlugin([&] { rc = f(rep, ctx(context), &result, &out); });
        // Only 32 hands out results; with any other code text and info keep their old values. The
        // handle taken here goes back through free_evaluate_result_info().
        if (rc == 32) {
            nameFrom(text, out);
            info = static_cast<LCC_Eval_Evaluate_Result_Info*>(result);
        }
    } catch (const SignalOccurred&) {
        rc = 33;
    }
    EXIT_RC(rc);
    return rc;
}

int LCCI_Table_Evaluator::make_internal_representation(const EncodedString& expression,
                                                       const LCC_Eval_Context_Info* context,
                                                       LCC_Eval_Internal_Representation*& rep) {
    auto f = entry<int (*)(const UBYTE1*, Handle, int, int, Handle*)>(2);
    // Here 0 means success, unlike in the neighbouring methods, so the failure answer for a
    // missing entry or a fault is 1.
    if (f == nullptr) return 1;
    ENTRY_TRACE();
    prepare();
    int rc = 1;
    try {
        // Kept in a local because bytes() points into it during the call.
        const ByteString text = expression.convert(encoding());
        Handle made = nullptr;
        callPlugin([&] { rc = f(bytes(text), ctx(context), known_language(), 0, &made); });
        // rep is written only on success, so a caller should not rely on it after any other code.
        // The handle is freed with free_internal_representation().
        if (rc == 0) rep = static_cast<LCC_Eval_Internal_Representation*>(made);
    } catch (const SignalOccurred&) {
        rc = 1;
    }
    EXIT_RC(rc);
    return rc;
}

int LCCI_Table_Evaluator::test(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context) {
    auto f = entry<int (*)(Handle, Handle)>(7);
    if (f == nullptr) return 0;
    ENTRY_TRACE();
    prepare();
    int rc = 0;
    try {
        reset_internal_representation(rep);
        callPlugin([&] { rc = f(rep, ctx(context)); });
    } catch (const SignalOccurred&) {
        rc = 0;
    }
    // The plug-in's 8 becomes 1 and everything else 0, so callers get a plain yes or no, and the
    // trace shows that answer instead of the plug-in's code.
    const int answer = rc == 8 ? 1 : 0;
    EXIT_RC(answer);
    return answer;
}

int LCCI_Table_Evaluator::result_address_possible(LCC_Eval_Internal_Representation* rep,
                                                  const LCC_Eval_Context_Info* context) {
    auto f = entry<int (*)(Handle, Handle)>(34);
    // Unlike test(), this passes the plug-in's code on as it is; only a missing entry or a fault
    // becomes 0.
    if (f == nullptr) return 0;
    ENTRY_TRACE();
    prepare();
    int rc = 0;
    try {
        reset_internal_representation(rep);
        callPlugin([&] { rc = f(rep, ctx(context)); });
    } catch (const SignalOccurred&) {
        rc = 0;
    }
    EXIT_RC(rc);
    return rc;
}

int LCCI_Table_Evaluator::result_address(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context,
                                         Unsigned_Bits& address) {
    // The slot is checked untyped, because its signature depends on the version and is chosen
    // further down.
    if (table_[35] == nullptr) return 62;
    ENTRY_TRACE();
    prepare();
    int rc = 62;
    try {
        reset_internal_representation(rep);
        // Version 2 writes a whole EE_ADDR, version 1 a 32-bit number. The slot must be called
        // with the matching type, or the plug-in would write a different size than the variable
        // has. In both cases address changes only when the code is 61.
        if (version_ == 2) {
            auto f = entry<int (*)(Handle, Handle, EE_ADDR*)>(35);
            EE_ADDR out{};
            callPlugin([&] { rc = f(rep, ctx(context), &out); });
            if (rc == 61) address = fromAddress(out);
        } else {
            auto f = entry<int (*)(Handle, Handle, std::uint32_t*)>(35);
            std::uint32_t out = 0;
            callPlugin([&] { rc = f(rep, ctx(context), &out); });
            if (rc == 61) address = Unsigned_Bits(0, out);
        }
    } catch (const SignalOccurred&) {
        rc = 62;
    }
    EXIT_RC(rc);
    return rc;
}

int LCCI_Table_Evaluator::validate(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context,
                                   LCC_Eval_Validate_Result_Info*& info) {
    auto f = entry<int (*)(Handle, Handle, Handle*)>(5);
    if (f == nullptr) return 7;
    ENTRY_TRACE();
    prepare();
    int rc = 7;
    try {
        reset_internal_representation(rep);
        Handle made = nullptr;
        callPlugin([&] { rc = f(rep, ctx(context), &made); });
        // Only 2 delivers a result, which the caller later returns through
        // free_validate_result_info(). A missing entry or a fault gives 7 and leaves info alone.
        if (rc == 2) info = static_cast<LCC_Eval_Validate_Result_Info*>(made);
    } catch (const SignalOccurred&) {
        rc = 7;
    }
    EXIT_RC(rc);
    return rc;
}

const unsigned char* LCCI_Table_Evaluator::extended_error_info(LCC_Eval_Internal_Representation* rep) {
    auto f = entry<const UBYTE1* (*)(Handle, const char*)>(38);
    if (f == nullptr) return nullptr;
    ENTRY_TRACE();
    prepare();
    const UBYTE1* text = nullptr;
    try {
        // The locale name is converted to UTF-8 whatever encoding() says, unlike the other texts
        // passed to the plug-in.
        const ByteString locale = CUL_Message::MessageServer::instance()->locale().convert(EncodedString::kUTF8);
        callPlugin([&] { text = f(rep, reinterpret_cast<const char*>(bytes(locale))); });
    } catch (const SignalOccurred&) {
        text = nullptr;
    }
    traceLCC(__PRETTY_FUNCTION__, __LINE__, "Returns %s",
             text != nullptr && text[0] != 0 ? reinterpret_cast<const char*>(text) : "<null>");
    // This is the plug-in's own pointer, in the plug-in's encoding. An empty text is traced as
    // <null> but still returned as a pointer, so callers must check for both.
    return text;
}

namespace {

template <class Table>
void freeHandle(const Table& evaluator, EvaluatorEntry e, void* handle) {
    // A plug-in without the entry gets no call. A fault is swallowed and the free functions return
    // nothing, so the caller treats the handle as gone in every case.
    auto f = reinterpret_cast<void (*)(void*)>(e);
    if (f == nullptr) return;
    (void)evaluator;
    try {
        callPlugin([&] { f(handle); });
    } catch (const SignalOccurred&) {
    }
}

}  // namespace

void LCCI_Table_Evaluator::free_internal_representation(LCC_Eval_Internal_Representation* rep) {
    // A handle goes back to the table that made it: what slot 2 made is freed by slot 4, slot 18
    // by 19, slot 5 by 6, and nodes by slot 9. A handle must not be passed to another evaluator.
    prepare();
    freeHandle(*this, table_[4], rep);
}

void LCCI_Table_Evaluator::free_evaluate_result_info(LCC_Eval_Evaluate_Result_Info* info) {
    prepare();
    freeHandle(*this, table_[19], info);
}

void LCCI_Table_Evaluator::free_validate_result_info(LCC_Eval_Validate_Result_Info* info) {
    prepare();
    freeHandle(*this, table_[6], info);
}

void LCCI_Table_Evaluator::free_node_info(LCC_Eval_Node_Info* node) {
    prepare();
    freeHandle(*this, table_[9], node);
}

namespace {

// Calls a name-making entry under the guard; null on a fault.
template <class F>
const unsigned char* nameCall(F&& call) {
    // A fault leaves null, which nameFrom() turns into an empty name. The name makers thus report
    // a missing entry, a null answer and a fault in the same way.
    const unsigned char* text = nullptr;
    try {
        callPlugin([&] { text = call(); });
    } catch (const SignalOccurred&) {
        text = nullptr;
    }
    return text;
}

}  // namespace

EncodedString& LCCI_Table_Evaluator::make_declaration_name(const LCC_Eval_Context_Info* context,
                                                           const TYPE_INDEX& type, EncodedString& out) {
    auto f = entry<const UBYTE1* (*)(Handle, TYPE_INDEX*)>(27);
    if (f == nullptr) return out = EncodedString();
    ENTRY_TRACE();
    prepare();
    // The entry takes a non-const pointer, so it gets a copy and cannot change the caller's type.
    TYPE_INDEX copy = type;
    return nameFrom(out, nameCall([&] { return f(ctx(context), &copy); }));
}

EncodedString& LCCI_Table_Evaluator::make_declaration_name(const LCC_Expanded_Source_Location&,
                                                           const TYPE_INDEX& type, EncodedString& out) {
    // The source location is not used; the plug-in is asked with a null context. The cast picks
    // the other overload, which a bare nullptr would leave to overload resolution.
    return make_declaration_name(static_cast<const LCC_Eval_Context_Info*>(nullptr), type, out);
}

EncodedString& LCCI_Table_Evaluator::make_structure_element_full_name(EncodedString& out,
                                                                      LCC_Eval_Validate_Result_Info* info,
                                                                      LCC_Eval_Node_Info* node,
                                                                      const EncodedString& parent,
                                                                      const EncodedString& member) {
    // Slots 22, 23 and 24, for structure elements, class members and base classes, share one
    // signature, so the compiler would not notice a mixed-up number.
    auto f = entry<const UBYTE1* (*)(Handle, Handle, const UBYTE1*, const UBYTE1*)>(22);
    if (f == nullptr) return out = EncodedString();
    ENTRY_TRACE();
    prepare();
    // Both texts must live until nameCall() returns, because the lambda passes pointers into them.
    const ByteString p = parent.convert(encoding()), m = member.convert(encoding());
    return nameFrom(out, nameCall([&] { return f(info, node, bytes(p), bytes(m)); }));
}

EncodedString& LCCI_Table_Evaluator::make_array_element_full_name(EncodedString& out,
                                                                  LCC_Eval_Validate_Result_Info* info,
                                                                  LCC_Eval_Node_Info* node,
                                                                  const EncodedString& parent, int index) {
    // The index crosses as an int in both versions, whereas get_array_element() widens it for
    // version 2.
    auto f = entry<const UBYTE1* (*)(Handle, Handle, const UBYTE1*, int)>(25);
    if (f == nullptr) return out = EncodedString();
    ENTRY_TRACE();
    prepare();
    const ByteString p = parent.convert(encoding());
    return nameFrom(out, nameCall([&] { return f(info, node, bytes(p), index); }));
}

EncodedString& LCCI_Table_Evaluator::make_class_data_member_full_name(EncodedString& out,
                                                                      LCC_Eval_Validate_Result_Info* info,
                                                                      LCC_Eval_Node_Info* node,
                                                                      const EncodedString& parent,
                                                                      const EncodedString& member) {
    // Same arguments as for a structure element, but slot 23; the plug-in may build the name
    // differently for classes.
    auto f = entry<const UBYTE1* (*)(Handle, Handle, const UBYTE1*, const UBYTE1*)>(23);
    if (f == nullptr) return out = EncodedString();
    ENTRY_TRACE();
    prepare();
    const ByteString p = parent.convert(encoding()), m = member.convert(encoding());
    return nameFrom(out, nameCall([&] { return f(info, node, bytes(p), bytes(m)); }));
}

EncodedString& LCCI_Table_Evaluator::make_class_base_class_full_name(EncodedString& out,
                                                                     LCC_Eval_Validate_Result_Info* info,
                                                                     LCC_Eval_Node_Info* node,
                                                                     const EncodedString& parent,
                                                                     const EncodedString& baseClass) {
    auto f = entry<const UBYTE1* (*)(Handle, Handle, const UBYTE1*, const UBYTE1*)>(24);
    if (f == nullptr) return out = EncodedString();
    ENTRY_TRACE();
    prepare();
    // The base class name takes the place that the member name has in slots 22 and 23.
    const ByteString p = parent.convert(encoding()), m = baseClass.convert(encoding());
    return nameFrom(out, nameCall([&] { return f(info, node, bytes(p), bytes(m)); }));
}

EncodedString& LCCI_Table_Evaluator::make_dereference_item_full_name(EncodedString& out,
                                                                     LCC_Eval_Validate_Result_Info* info,
                                                                     LCC_Eval_Node_Info* node,
                                                                     const EncodedString& parent) {
    // Only the parent's text is passed, since the item reached through a pointer brings no name of
    // its own.
    auto f = entry<const UBYTE1* (*)(Handle, Handle, const UBYTE1*)>(26);
    if (f == nullptr) return out = EncodedString();
    ENTRY_TRACE();
    prepare();
    const ByteString p = parent.convert(encoding());
    return nameFrom(out, nameCall([&] { return f(info, node, bytes(p)); }));
}

EncodedString& LCCI_Table_Evaluator::make_unambiguous_full_name(EncodedString& out, const EncodedString& name) {
    // Works on the text alone: no validate result, node or context is passed.
    auto f = entry<const UBYTE1* (*)(const UBYTE1*)>(32);
    if (f == nullptr) return out = EncodedString();
    ENTRY_TRACE();
    prepare();
    const ByteString n = name.convert(encoding());
    return nameFrom(out, nameCall([&] { return f(bytes(n)); }));
}

LCC_Eval_Node_Info* LCCI_Table_Evaluator::make_root_node(LCC_Eval_Validate_Result_Info* info) {
    auto f = entry<int (*)(Handle, Handle*)>(8);
    if (f == nullptr) return nullptr;
    ENTRY_TRACE();
    prepare();
    Handle node = nullptr;
    // Starts at a value that is not the success code, so only a call that really returned 14
    // yields a node. Whatever the plug-in stored with another code is ignored.
    int rc = 0;
    try {
        callPlugin([&] { rc = f(info, &node); });
    } catch (const SignalOccurred&) {
        return nullptr;
    }
    return rc == 14 ? static_cast<LCC_Eval_Node_Info*>(node) : nullptr;
}

LCC_Classification* LCCI_Table_Evaluator::query_classification(LCC_Eval_Validate_Result_Info* info,
                                                              LCC_Eval_Node_Info* node, const LCC_Type& type,
                                                              DBG_REPS rep) {
    ENTRY_TRACE();
    prepare();
    // The kind comes from the type made earlier by query_type(), not from the plug-in. Scalars and
    // pointers need no further call; the other kinds ask the plug-in for their counts.
    const int kind = type.kind_of(rep);
    LCC_Classification* made = nullptr;
    try {
        switch (kind) {
        case LCC_Classification::kScalar: made = new LCC_Scalar_Classification(); break;
        case LCC_Classification::kPointer: made = new LCC_Pointer_Classification(); break;
        case LCC_Classification::kStructure: {
            auto f = entry<int (*)(Handle, Handle, std::uint32_t*)>(11);
            if (f == nullptr) break;
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "Calling QueryStructInfo");
            std::uint32_t count = 0;
            int rc = 0;
            callPlugin([&] { rc = f(info, node, &count); });
            // A refused query still gives a structure, but one with 0 elements, so null is left to
            // mean a missing entry, a fault or a kind without a case.
            if (rc != 18) count = 0;
            made = new LCC_Struct_Classification(count);
            break;
        }
        case LCC_Classification::kArray: {
            auto f = entry<int (*)(Handle, Handle, std::uint32_t*, std::int32_t*)>(12);
            if (f == nullptr) break;
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "Calling QueryArrayInfo");
            std::uint32_t count = 0;
            std::int32_t bound = 0;
            int rc = 0;
            callPlugin([&] { rc = f(info, node, &count, &bound); });
            // Both values are cleared together, so a lower bound from a failed query is not paired
            // with a count of 0.
            if (rc != 20) count = 0, bound = 0;
            made = new LCC_Array_Classification(bound, count);
            break;
        }
        case LCC_Classification::kClass: {
            auto f = entry<int (*)(Handle, Handle, std::uint32_t*, std::uint32_t*, CONTEXT_INFO**, TYPE_INDEX*)>(13);
            if (f == nullptr) break;
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "Calling QueryClassInfo");
            std::uint32_t members = 0;
            std::uint32_t bases = 0;
            CONTEXT_INFO* classContext = nullptr;
            TYPE_INDEX classType{};
            int rc = 0;
            callPlugin([&] { rc = f(info, node, &members, &bases, &classContext, &classType); });
            // Clearing both counts keeps callers from asking for members or bases that the plug-in
            // did not confirm.
            if (rc != 22) members = 0, bases = 0;
            made = new LCC_Class_Classification(classContext, bases, members, classType);
            break;
        }
        default: break;
        }
    } catch (const SignalOccurred&) {
        // Each object is made after its plug-in call has returned, so a fault cannot leave one
        // behind undeleted.
        made = nullptr;
    }
    traceLCC(__PRETTY_FUNCTION__, __LINE__, "Exit.  Classification = %x",
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(made)));
    return made;
}

LCC_Type* LCCI_Table_Evaluator::query_type(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node) {
    using Query = int (*)(Handle, Handle, std::uint16_t*, std::uint16_t**, std::uint16_t**, std::uint16_t*, UBYTE1**);
    using QueryWithType = int (*)(Handle, Handle, std::uint16_t*, std::uint16_t**, std::uint16_t**, std::uint16_t*,
                                  UBYTE1**, std::uint16_t*);
    // Slot 39 also reports the data type and is preferred when present. For version 1 the
    // constructor emptied it, so slot 10 is used there. With neither entry the answer is null, not
    // the error type.
    auto withType = entry<QueryWithType>(39);
    auto plain = entry<Query>(10);
    if (withType == nullptr && plain == nullptr) return nullptr;
    ENTRY_TRACE();
    prepare();
    try {
        std::uint16_t count = 0;
        std::uint16_t* kinds = nullptr;
        std::uint16_t* reps = nullptr;
        std::uint16_t defaultRep = 0;
        UBYTE1* name = nullptr;
        std::uint16_t dataType = 0;
        int rc = 0;
        if (withType != nullptr)
            callPlugin([&] { rc = withType(info, node, &count, &kinds, &reps, &defaultRep, &name, &dataType); });
        else
            callPlugin([&] { rc = plain(info, node, &count, &kinds, &reps, &defaultRep, &name); });
        // A query that ran but gave nothing usable yields the error type, with its single
        // representation 0, so callers still get an object. Null is kept for missing entries and
        // faults.
        if (rc != 16 || count == 0 || kinds == nullptr || reps == nullptr) {
            traceLCC(__PRETTY_FUNCTION__, __LINE__, version_ == 1 ? "No Representations!" : "No representations!");
            return new LCC_Type();
        }
        List<int> actions;
        auto queryActions = entry<int (*)(Handle, std::uint16_t*, std::uint16_t**)>(42);
        // Only version 2 has node actions. If asking for them fails, the type is still made with
        // an empty action list; a null list is accepted when the count is 0.
        if (version_ == 2) {
            std::uint16_t actionCount = 0;
            std::uint16_t* actionList = nullptr;
            int answer = 0;
            if (queryActions != nullptr) callPlugin([&] { answer = queryActions(node, &actionCount, &actionList); });
            if (queryActions == nullptr || answer != 75 || (actionCount != 0 && actionList == nullptr)) {
                traceLCC(__PRETTY_FUNCTION__, __LINE__, "Error finding actions!");
                actionCount = 0;
            }
            // Action codes above 2 are stored as 0 rather than dropped, so the list keeps the
            // plug-in's count and order.
            for (std::uint16_t i = 0; i < actionCount; ++i) actions.append(actionList[i] > 2 ? 0 : actionList[i]);
        }
        List<DBG_REPS> representations;
        List<int> kindList;
        for (std::uint16_t i = 0; i < count; ++i) {
            // Out-of-range values are replaced, never skipped, because both lists must stay
            // parallel. Representations {3, 25} with kinds {1, 9} become {3, 0} and {1, 5}, and 5
            // is LCC_Type::kNoKind.
            representations.append(reps[i] > 19 ? 0 : reps[i]);
            kindList.append(kinds[i] > 5 ? 5 : kinds[i]);
        }
        EncodedString typeName;
        nameFrom(typeName, name);
        // Data types above 22 become 0. It is also 0 when only slot 10 answered, since that entry
        // has no such output.
        const DBG_TYPE type = version_ == 1 || dataType > 22 ? 0 : dataType;
        // defaultRep is passed as an index into the representations, not as a representation; the
        // LCC_Type constructor turns one past the end into 0.
        LCC_Type* made = new LCC_Type(representations, kindList, actions, defaultRep, typeName, type, language());
        traceLCC(__PRETTY_FUNCTION__, __LINE__, "Exit.  rc = %x",
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(made)));
        return made;
    } catch (const SignalOccurred&) {
        return nullptr;
    }
}

LCC_Eval_Node_Info* LCCI_Table_Evaluator::get_array_element(LCC_Eval_Validate_Result_Info* info,
                                                            LCC_Eval_Node_Info* node, int index, EncodedString*) {
    if (table_[15] == nullptr) return nullptr;
    ENTRY_TRACE();
    prepare();
    Handle child = nullptr;
    int rc = 0;
    try {
        // Version 2 takes a 64-bit index, version 1 an int. The cast of the slot must match, since
        // the compiler cannot check the signature behind an untyped entry.
        if (version_ == 2) {
            auto f = entry<int (*)(Handle, Handle, std::int64_t, Handle*)>(15);
            callPlugin([&] { rc = f(info, node, static_cast<std::int64_t>(index), &child); });
        } else {
            auto f = entry<int (*)(Handle, Handle, int, Handle*)>(15);
            callPlugin([&] { rc = f(info, node, index, &child); });
        }
    } catch (const SignalOccurred&) {
        return nullptr;
    }
    // Only 26 yields the child. The name parameter is left alone, because this entry returns no
    // text.
    return rc == 26 ? static_cast<LCC_Eval_Node_Info*>(child) : nullptr;
}

LCC_Eval_Node_Info* LCCI_Table_Evaluator::get_baseclass(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                                        int index, EncodedString& name, int* flag) {
    auto f = entry<int (*)(Handle, Handle, int, Handle*, UBYTE1**, int*)>(17);
    if (f == nullptr) return nullptr;
    ENTRY_TRACE();
    prepare();
    Handle child = nullptr;
    UBYTE1* text = nullptr;
    int rc = 0;
    try {
        // flag is handed on as given, so the plug-in may have written to it even when this method
        // then returns null.
        callPlugin([&] { rc = f(info, node, index, &child, &text, flag); });
    } catch (const SignalOccurred&) {
        return nullptr;
    }
    // Checked before the name is taken, so name keeps its old value on failure.
    if (rc != 30) return nullptr;
    nameFrom(name, text);
    return static_cast<LCC_Eval_Node_Info*>(child);
}

LCC_Eval_Node_Info* LCCI_Table_Evaluator::get_datamember(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                                         int index, EncodedString& name) {
    // The index stays an int in both versions here, as in get_baseclass(), so no split by version
    // is needed.
    auto f = entry<int (*)(Handle, Handle, int, Handle*, UBYTE1**)>(16);
    if (f == nullptr) return nullptr;
    ENTRY_TRACE();
    prepare();
    Handle child = nullptr;
    UBYTE1* text = nullptr;
    int rc = 0;
    try {
        callPlugin([&] { rc = f(info, node, index, &child, &text); });
    } catch (const SignalOccurred&) {
        return nullptr;
    }
    // Only 28 counts as success; a fault has already returned null above, and in neither case is
    // name touched.
    if (rc != 28) return nullptr;
    nameFrom(name, text);
    return static_cast<LCC_Eval_Node_Info*>(child);
}

LCC_Eval_Node_Info* LCCI_Table_Evaluator::get_struct_element(LCC_Eval_Validate_Result_Info* info,
                                                             LCC_Eval_Node_Info* node, int index,
                                                             EncodedString& name) {
    if (table_[14] == nullptr) return nullptr;
    ENTRY_TRACE();
    prepare();
    Handle child = nullptr;
    UBYTE1* text = nullptr;
    int rc = 0;
    try {
        // As for array elements, version 2 widened the index to 64 bits, so the same slot has two
        // signatures.
        if (version_ == 2) {
            auto f = entry<int (*)(Handle, Handle, std::int64_t, Handle*, UBYTE1**)>(14);
            callPlugin([&] { rc = f(info, node, static_cast<std::int64_t>(index), &child, &text); });
        } else {
            auto f = entry<int (*)(Handle, Handle, int, Handle*, UBYTE1**)>(14);
            callPlugin([&] { rc = f(info, node, index, &child, &text); });
        }
    } catch (const SignalOccurred&) {
        return nullptr;
    }
    // Each of the child getters has its own success code: 24 here, 26 for array elements, 28 for
    // data members and 30 for base classes.
    if (rc != 24) return nullptr;
    nameFrom(name, text);
    return static_cast<LCC_Eval_Node_Info*>(child);
}

int LCCI_Table_Evaluator::format_node_value(LCC_Eval_Evaluate_Result_Info* info, LCC_Eval_Node_Info* node,
                                            DBG_REPS rep, EncodedString& out) {
    auto f = entry<int (*)(Handle, std::uint16_t, Handle, UBYTE1**)>(20);
    if (f == nullptr) return 41;
    ENTRY_TRACE();
    prepare();
    // Version 1 empties out before the call, so a failure leaves it empty; with version 2 a
    // failure leaves the earlier text. Callers should look at the returned code before using out.
    if (version_ == 1) out = EncodedString();
    int rc = 41;
    try {
        UBYTE1* text = nullptr;
        // The entry takes the node first and the result info last, and the representation as 16
        // bits. The handles are all untyped, so swapping them would compile.
        callPlugin([&] { rc = f(node, static_cast<std::uint16_t>(rep), info, &text); });
        if (rc == 38) nameFrom(out, text);
    } catch (const SignalOccurred&) {
        rc = 41;
    }
    EXIT_RC(rc);
    return rc;
}

int LCCI_Table_Evaluator::update_node_value(const LCC_Eval_Context_Info* context, LCC_Eval_Node_Info* node,
                                            DBG_REPS rep, LCC_Eval_Evaluate_Result_Info* info,
                                            const EncodedString& value) {
    auto f = entry<int (*)(Handle, Handle, Handle, std::uint16_t, const UBYTE1*)>(21);
    if (f == nullptr) return 48;
    ENTRY_TRACE();
    prepare();
    int rc = 48;
    try {
        const ByteString text = value.convert(encoding());
        // The argument order differs from this method's own: the result info comes before the
        // node. The plug-in's code is returned unchanged, and 48 covers a missing entry and a
        // fault.
        callPlugin([&] { rc = f(ctx(context), info, node, static_cast<std::uint16_t>(rep), bytes(text)); });
    } catch (const SignalOccurred&) {
        rc = 48;
    }
    EXIT_RC(rc);
    return rc;
}

int LCCI_Table_Evaluator::calc_item_address(const LCC_Eval_Context_Info* context, LCC_Eval_Evaluate_Result_Info* info,
                                            LCC_Eval_Node_Info* node, void*& address, TYPE_INDEX& type) {
    // Slot 31 has a different address type in each version. This method serves version 1; for
    // version 2 it gives a null address and 0 without calling the plug-in, and
    // calc_item_address2() does the work.
    if (version_ == 2) {
        address = nullptr;
        return 0;
    }
    auto f = entry<int (*)(Handle, Handle, Handle, void**, TYPE_INDEX*)>(31);
    if (f == nullptr) return 57;
    ENTRY_TRACE();
    prepare();
    int rc = 57;
    try {
        callPlugin([&] { rc = f(ctx(context), info, node, &address, &type); });
    } catch (const SignalOccurred&) {
        rc = 57;
    }
    EXIT_RC(rc);
    return rc;
}

int LCCI_Table_Evaluator::calc_item_address2(const LCC_Eval_Context_Info* context,
                                             LCC_Eval_Evaluate_Result_Info* info, LCC_Eval_Node_Info* node,
                                             std::uint64_t* address, TYPE_INDEX& type) {
    // The counterpart of calc_item_address(): a version 1 table gets 0 here, with address and type
    // left as they were.
    if (version_ == 1) return 0;
    auto f = entry<int (*)(Handle, Handle, Handle, EE_ADDR*, TYPE_INDEX*)>(31);
    if (f == nullptr) return 57;
    ENTRY_TRACE();
    prepare();
    int rc = 57;
    try {
        EE_ADDR out{};
        callPlugin([&] { rc = f(ctx(context), info, node, &out, &type); });
        // Written whatever the code says; if the plug-in left out alone, the caller gets 0. The
        // returned code therefore has to be checked first. A null address is allowed when only the
        // type is wanted.
        if (address != nullptr) *address = fromAddress(out).value();
    } catch (const SignalOccurred&) {
        rc = 57;
    }
    EXIT_RC(rc);
    return rc;
}

const List<LCC_Data_Type*>& LCCI_Table_Evaluator::get_datatypes() {
    // A filled list is the cache and is not asked for again. An empty one is, so a plug-in that
    // failed or had no types gets another call next time.
    if (dataTypes_.count() != 0) return dataTypes_;
    auto types = entry<int (*)(std::uint32_t*, std::uint32_t**, int)>(28);
    auto reps = entry<int (*)(std::uint32_t, std::uint32_t*, std::uint32_t**)>(29);
    // The types are of no use without their representations, so both slots are required.
    if (types == nullptr || reps == nullptr) return dataTypes_;
    ENTRY_TRACE();
    prepare();
    try {
        std::uint32_t count = 0;
        std::uint32_t* list = nullptr;
        int rc = 0;
        callPlugin([&] { rc = types(&count, &list, known_language()); });
        // Only 50 means that count and list are valid.
        if (rc != 50) {
            if (version_ == 1) traceLCC(__PRETTY_FUNCTION__, __LINE__, "QueryTypes returned %d", rc);
            return dataTypes_;
        }
        for (std::uint32_t i = 0; i < count && list != nullptr; ++i) {
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "Calling QueryTypeRepresentations");
            std::uint32_t repCount = 0;
            std::uint32_t* repList = nullptr;
            // The plug-in is asked with its own raw number; the limit of 22 is applied only to the
            // stored value.
            const std::uint32_t type = list[i];
            callPlugin([&] { rc = reps(type, &repCount, &repList); });
            // The first type without usable representations ends the loop. Types added before it
            // stay, and since the list is then no longer empty, the rest are not asked for later.
            // The check for 0 also makes representations[0] below valid.
            if (rc != 52 || repCount == 0 || repList == nullptr) break;
            List<DBG_REPS> representations;
            for (std::uint32_t r = 0; r < repCount; ++r)
                representations.append(repList[r] > 19 ? 0 : static_cast<DBG_REPS>(repList[r]));
            // The first representation becomes the default. Passing this lets
            // LCC_Data_Type::set_default_representation() reach the plug-in through this adapter;
            // the base destructor deletes the object.
            dataTypes_.append(new LCC_Data_Type(this, type > 22 ? 0 : static_cast<DBG_TYPE>(type),
                                                representations[0], representations));
        }
    } catch (const SignalOccurred&) {
    }
    return dataTypes_;
}

void LCCI_Table_Evaluator::set_default_representation(DBG_TYPE type, DBG_REPS rep) {
    auto f = entry<void (*)(std::uint32_t, std::uint32_t)>(30);
    if (f == nullptr) return;
    prepare();
    try {
        // Nothing is reported back: a missing entry and a fault both end silently, and the values
        // go to the plug-in unchecked.
        callPlugin([&] { f(static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(rep)); });
    } catch (const SignalOccurred&) {
    }
}

int LCCI_Table_Evaluator::member_function_address(const char* name, LCC_Eval_Node_Info* node, EE_ADDR* address) {
    // No entry (always so in version 1): not found, never a call through null.
    auto f = entry<int (*)(const char*, Handle, EE_ADDR*)>(41);
    if (f == nullptr) return 74;
    prepare();
    int rc = 74;
    try {
        // The name crosses without conversion, and the plug-in writes straight into the caller's
        // address, so only the returned code tells whether it holds an answer.
        callPlugin([&] { rc = f(name, node, address); });
    } catch (const SignalOccurred&) {
        rc = 74;
    }
    return rc;
}

int LCCI_Table_Evaluator::_demangle_name(int scheme, const char* name, char** full, char** base) {
    auto f = entry<int (*)(int, const char*, char**, char**)>(36);
    // The outputs are char*, so the cast lets the given name itself serve as the answer. In that
    // case full and base point at the caller's text and live only as long as it does.
    char* given = const_cast<char*>(name);
    if (f == nullptr) {
        *full = *base = given;
        return 0;
    }
    // The symbol reader's thread demangles too: the process-wide encoding of
    // the dispatcher's calls is left alone here (names cross unconverted).
    int rc = 0;
    try {
        callPlugin([&] { rc = f(scheme, name, full, base); });
    } catch (const SignalOccurred&) {
        rc = 0;
    }
    // Any code but 66 puts the given name in both outputs, overwriting whatever the plug-in had
    // stored. A name it cannot demangle thus comes out unchanged: <foo> gives <foo> for both.
    if (rc != 66) *full = *base = given;
    // With 66 the plug-in may still have left full null, and null must not reach %s.
    traceLCC(__PRETTY_FUNCTION__, __LINE__, "rc = %d.  Mangled name = <%s>  Demangled Name = <%s>", rc, name,
             *full != nullptr ? *full : "");
    return rc;
}

int LCCI_Table_Evaluator::_remangle_name(int scheme, int kind, const char* name, char** mangled, char** remangled,
                                         char** demangled) {
    // Slot 37 is kept for version 1 too when its table supplies it. As in _demangle_name(), the
    // encoding is not set here, and the names cross unconverted.
    auto f = entry<int (*)(int, int, const char*, char**, char**, char**)>(37);
    char* given = const_cast<char*>(name);
    if (f == nullptr) {
        *mangled = *remangled = *demangled = given;
        return 0;
    }
    traceLCC(__PRETTY_FUNCTION__, __LINE__, "Entry.  Mangled Name = <%s>", name);
    int rc = 0;
    try {
        callPlugin([&] { rc = f(scheme, kind, name, mangled, remangled, demangled); });
    } catch (const SignalOccurred&) {
        rc = 0;
    }
    // All three outputs are replaced together unless the code is 69, so a caller never gets a mix
    // of the plug-in's texts and the given name. The code itself is passed on, which lets the
    // caller tell the two cases apart.
    if (rc != 69) *mangled = *remangled = *demangled = given;
    return rc;
}
