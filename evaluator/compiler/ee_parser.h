// EE_Parser: turns the text of one expression into an expression tree:
// scans it, then runs a recursive-descent LL(1) parser with one function
// per grammar rule, backing up only where a type is tried before an
// expression (casts, sizeof, typeid). Parser_LL_Universe is the state of
// one parse; Parser_LL_BackupInfo a position the parser can return to.
#ifndef EVALUATOR_COMPILER_EE_PARSER_H
#define EVALUATOR_COMPILER_EE_PARSER_H

#include <unordered_map>

#include "evaluator/compiler/ee_expression.h"
#include "evaluator/compiler/ee_token.h"
#include "evaluator/compiler/storage_arena.h"

class EE_DebuggerServices;
class Lexer;

class Parser_LL_BackupInfo : public EE_ArenaObject {
public:
    Parser_LL_BackupInfo(EE_Token& position, Lexer& lexer) : position(&position), lexer(&lexer) {}
    EE_Token* position;
    Lexer* lexer;
};

class Parser_LL_Universe {
public:
    // How deep the parser recurses and the tree grows; beyond it the
    // expression is a syntax error at the token reached.
    static constexpr unsigned kMaxDepth = 256;

    Parser_LL_Universe(EE_DebuggerServices& services, Lexer& lexer, int mode)
        : services(services), lexer(lexer), mode(mode) {}
    virtual ~Parser_LL_Universe() {}

    EE_Token& lex_current();
    void getToken(unsigned int& token);
    Parser_LL_BackupInfo* backupInformation();
    unsigned int backup(Parser_LL_BackupInfo& info);
    void registerSyntaxError();
    void parseFailure() { answer = nullptr; }
    virtual bool appropriateEndToken(unsigned int token) { return token == EE_Token::k_end; }

    // The depth of a node made by this parse (0 for one it did not make).
    unsigned depthOf(const EE_Expression* e) const;
    // Records e one level above the deepest of its children; false (a
    // syntax error registered) when that exceeds kMaxDepth.
    bool made(EE_Expression* e, const EE_Expression* a, const EE_Expression* b = nullptr,
              const EE_Expression* c = nullptr);

    EE_DebuggerServices& services;
    Lexer& lexer;
    int mode;
    const char* errorPosition = nullptr;
    EE_Expression* answer = nullptr;
    // Nesting of the recursive rules now active.
    unsigned recursion = 0;

private:
    std::unordered_map<const EE_Expression*, unsigned> depth_;
};

class EE_Parser {
public:
    explicit EE_Parser(EE_DebuggerServices& services) : services_(services) {}

    void preprocess(const char* text);
    // The tree of the text; EE_ParseException kind 4 at the last syntax
    // error, other kinds as the scanner, lexer and actions throw them.
    EE_Expression* parseTheExpression(const char* text, int mode);

private:
    EE_DebuggerServices& services_;
    EE_Token* preTokens_ = nullptr;
    Lexer* lexer_ = nullptr;
    unsigned int count_ = 0;
};

bool Parser_LL_parse_Interface_Expression(Parser_LL_Universe& u);

#endif
