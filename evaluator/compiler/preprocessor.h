// Preprocessor: scans the whole text of one expression into pre-tokens
// (operators, keywords, literals, bare identifiers); there is no macro
// processing, and only blanks and tabs are white space.
#ifndef EVALUATOR_COMPILER_PREPROCESSOR_H
#define EVALUATOR_COMPILER_PREPROCESSOR_H

#include "evaluator/compiler/ee_token.h"

class EE_DebuggerServices;

bool isWhiteSpace(char c);

class Preprocessor {
public:
    // The text ends at its first NUL.
    Preprocessor(EE_DebuggerServices& services, const char* text) : services_(services), text_(text) {}

    // Fills tokens (one per character of the text plus one is always
    // enough) up to the end token, which count includes.
    void preprocess(EE_Token* tokens, unsigned int& count);

    // The state of one get(): the token, where it starts, the cursor.
    // However get() ends, the token records the characters consumed.
    struct SaveSpelling {
        SaveSpelling(EE_Token& token, const char*& cursor) : token(token), start(cursor), cursor(cursor) {}
        ~SaveSpelling() {
            token.spelling = start;
            token.length = static_cast<unsigned int>(cursor - start);
        }
        EE_Token& token;
        const char* start;
        const char*& cursor;
    };

    // One token from cursor, which stands on neither white space nor the end.
    void get(EE_Token& token, const char*& cursor);

    // One keyword row: the text, its length, supported, the token kind.
    struct Keyword {
        const char* text;
        unsigned int length;
        int supported;
        unsigned int kind;
    };
    static const Keyword keywords[126];
    // The row of exactly that word, or none.
    static const Keyword* findKeyword(const char* word, unsigned int length);

private:
    void numberTail(SaveSpelling& s);
    void integerTail(SaveSpelling& s);
    void floatTail(SaveSpelling& s);
    void exponentTail(SaveSpelling& s);
    void floatSuffix(SaveSpelling& s);
    void octalTail(SaveSpelling& s);
    void hexTail(SaveSpelling& s);
    void octalNumber(SaveSpelling& s);
    void hexNumber(SaveSpelling& s);
    void scanEscapeSequence(SaveSpelling& s);
    // The characters up to the terminator, an escape counting as one.
    unsigned int scanSequence(SaveSpelling& s, char terminator);
    // The same, stepping over multibyte characters.
    unsigned int scanMBSequence(SaveSpelling& s, char terminator);
    static bool isValidCharacter(char c);

    EE_DebuggerServices& services_;
    const char* text_;
};

#endif
