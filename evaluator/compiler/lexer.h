// Lexer: hands the parser one token at a time from the pre-tokens,
// resolving each identifier and its :: qualification to a name when it is
// first read; every token read is kept, so the parser can back up and read
// the same tokens, with the same names, again.
#ifndef EVALUATOR_COMPILER_LEXER_H
#define EVALUATOR_COMPILER_LEXER_H

#include "evaluator/compiler/ee_token.h"

class EE_DebuggerServices;
class EE_DeclarationStore;
class EE_Name;

class Lexer {
public:
    Lexer(EE_Token* preTokens, EE_DebuggerServices& services, unsigned int count, int mode);

    EE_Token& firstToken();
    // The next token: read now, or the one read before the parser backed up.
    void advance();
    EE_Token& currentToken() const { return *current_; }
    // Backing up: the parser returns to a token it has read.
    void setCurrentToken(EE_Token& token) { current_ = &token; }
    void setClassNameFlag(int flag) { classNameFlag_ = flag; }
    int classNameFlag() const { return classNameFlag_; }

    // Turns the current pre-token into the token at the current slot.
    void lexToken();
    // Resolves the identifier at the current pre-token and any
    // qualification after it, in store (none: from the current store).
    EE_Name& expectId(EE_DeclarationStore* store);

private:
    struct Cursor {
        EE_Token* first;
        EE_Token* current;
    };
    // Kind 2 with a copy of the name that outlives the unwinding.
    [[noreturn]] void noSymbol(const char* text, unsigned int length);

    EE_DebuggerServices& services_;
    Cursor* cursor_;
    EE_Token* buffer_;
    EE_Token* current_;
    EE_Token* highWater_;
    EE_Token* preEnd_;
    int classNameFlag_ = 0;
    int mode_;
};

#endif
