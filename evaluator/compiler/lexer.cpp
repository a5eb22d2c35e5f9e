/*
 * Reads pre-tokens through one cursor and writes finished tokens into a second array, which stays
 * filled so that the parser can back up. A whole qualification collapses into one slot: A::b+1 is
 * five pre-tokens before the end token but three tokens. The cursor therefore belongs to the
 * highest slot read, not to the current one. Names that cannot be resolved end in an exception.
 */
#include "evaluator/compiler/lexer.h"

#include <cstring>
#include <new>
#include <vector>

#include "evaluator/compiler/ee_debugger_services.h"

// count includes the end token, so preEnd_ points at it. The arena hands out raw memory, hence the
// placement new in every slot.
Lexer::Lexer(EE_Token* preTokens, EE_DebuggerServices& services, unsigned int count, int mode)
    : services_(services), mode_(mode) {
    EE_StorageArena& arena = services.storageArena();
    cursor_ = static_cast<Cursor*>(arena.alloc(sizeof(Cursor)));
    cursor_->first = preTokens;
    cursor_->current = preTokens;
    buffer_ = static_cast<EE_Token*>(arena.alloc(static_cast<unsigned int>(sizeof(EE_Token) * (count + 1))));
    for (unsigned i = 0; i <= count; ++i) new (&buffer_[i]) EE_Token();
    current_ = buffer_;
    highWater_ = nullptr;
    preEnd_ = preTokens + (count != 0 ? count - 1 : 0);
}

EE_Token& Lexer::firstToken() {
    current_ = buffer_;
    highWater_ = buffer_;
    cursor_->current = cursor_->first;
    lexToken();
    return *current_;
}

void Lexer::advance() {
    if (highWater_ == nullptr) {
        firstToken();
        return;
    }
    // The end token stays the last: nothing is read past it.
    if (current_ == highWater_ && cursor_->current >= preEnd_) return;
    // After backing up, only current_ moves until it passes highWater_; the cursor stays where
    // reading stopped.
    ++current_;
    if (current_ > highWater_) {
        highWater_ = current_;
        ++cursor_->current;
        lexToken();
    }
}

void Lexer::lexToken() {
    EE_Token& slot = *current_;
    const EE_Token& pre = *cursor_->current;
    // Copied before expectId moves the cursor, so a qualified name keeps the spelling of its first
    // part.
    slot = pre;
    if (pre.kind == EE_Token::k_scope) {
        const EE_Token& next = cursor_->current < preEnd_ ? cursor_->current[1] : pre;
        throw EE_ParseException(EE_ParseException::k_noSymbol, next.spelling);
    }
    if (pre.kind == EE_Token::k_identifier) {
        EE_Name& name = expectId(nullptr);
        slot.name = &name;
        slot.kind = name.declaration()->isType() ? EE_Token::k_typeName : EE_Token::k_name;
    }
}

EE_Name& Lexer::expectId(EE_DeclarationStore* store) {
    // Iterative: a qualification may be as long as the text.
    std::vector<EE_Name*> qualifiers;
    EE_Name* found = nullptr;
    for (;;) {
        const EE_Token& pre = *cursor_->current;
        EE_String name(pre.spelling != nullptr ? pre.spelling : "", pre.length);
        if (pre.kind != EE_Token::k_identifier) noSymbol(name.text(), name.length());
        const bool qualifier = cursor_->current < preEnd_ && cursor_->current[1].kind == EE_Token::k_scope;
        found = services_.lookup(name, store, qualifier ? 1 : 0);
        if (found == nullptr) noSymbol(name.text(), name.length());
        if (!qualifier) break;
        store = found->declaration()->declarationStore();
        if (store == nullptr) noSymbol(name.text(), name.length());
        qualifiers.push_back(found);
        // The last pre-token is the end token, so a :: has one after it and the step of two stays
        // in range.
        cursor_->current += 2;
    }
    // Innermost first: for A::B::c, B is prepended and then A.
    for (auto q = qualifiers.rbegin(); q != qualifiers.rend(); ++q) found->prependChainOnChain(**q);
    return *found;
}

void Lexer::noSymbol(const char* text, unsigned int length) {
    char* copy = static_cast<char*>(services_.storageArena().alloc(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    throw EE_ParseException(EE_ParseException::k_noSymbol, copy);
}
