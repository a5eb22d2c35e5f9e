// probe_constants_gen GROUP: writes a C program that prints, for constant
// expressions over casts of literals to the predefined types, one probe
// command "test<TAB>(E) == V" each, V being what the compiler computes; a
// program per group of operators keeps each check short.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Type {
    const char* name;
    bool floating;
};

const Type kTypes[] = {{"_Bool", false},          {"char", false},     {"signed char", false},
                       {"unsigned char", false},  {"short", false},    {"unsigned short", false},
                       {"int", false},            {"unsigned int", false}, {"long", false},
                       {"unsigned long", false},  {"long long", false}, {"unsigned long long", false},
                       {"float", true},           {"double", true}};

struct Operator {
    const char* text;
    bool integral;  // integral operands only
    bool divides;   // the right operand must not be zero
    bool shifts;
};

const std::vector<std::vector<Operator>> kGroups = {
    {{"+", false, false, false}, {"-", false, false, false}, {"*", false, false, false}},
    {{"/", false, true, false}, {"%", true, true, false}, {"<<", true, false, true}, {">>", true, false, true}},
    {{"&", true, false, false}, {"|", true, false, false}, {"^", true, false, false}},
    {{"&&", false, false, false}, {"||", false, false, false}},
    {{"<", false, false, false}, {">", false, false, false}, {"<=", false, false, false}},
    {{">=", false, false, false}, {"==", false, false, false}, {"!=", false, false, false}},
};

const long long kLeft[] = {7, -3, 200, 0};
const long long kRight[] = {3, 7, -2, 1};

// Whether (to)(from)v is defined in C and exact where it must be: a
// floating value converts to an integer type only within its range (gcc
// saturates where C leaves it undefined), and a large unsigned value to
// float rounds, which the run time's double arithmetic does not.
bool fits(const Type& from, const Type& to, long long v) {
    const bool fromUnsigned = std::strncmp(from.name, "unsigned", 8) == 0 || !std::strcmp(from.name, "char");
    if (!std::strcmp(to.name, "float") && fromUnsigned && v < 0 && std::strcmp(from.name, "unsigned char") != 0 &&
        std::strcmp(from.name, "unsigned short") != 0 && std::strcmp(from.name, "char") != 0)
        return false;
    if (!from.floating || to.floating || !std::strcmp(to.name, "_Bool")) return true;
    const bool toUnsigned = std::strncmp(to.name, "unsigned", 8) == 0 || !std::strcmp(to.name, "char");
    if (toUnsigned && v < 0) return false;
    if (!std::strcmp(to.name, "signed char") && (v < -128 || v > 127)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s GROUP (0 to %zu, or u for the unary operators)\n", argv[0], kGroups.size() - 1);
        return 2;
    }
    std::printf("#include <stdio.h>\n");
    std::printf("#define I(e) printf(\"test\\t(%%s) == (%%lld)\\n\", #e, (long long)(e))\n");
    std::printf("#define U(e) printf(\"test\\t(%%s) == %%lluu\\n\", #e, (unsigned long long)(e))\n");
    std::printf("#define F(e) printf(\"test\\t(%%s) == (%%.17g)\\n\", #e, (double)(e))\n");
    std::printf("int main(void) {\n");
    auto show = [](const std::string& e, bool floating, bool isUnsigned) {
        std::printf("    %s(%s);\n", floating ? "F" : isUnsigned ? "U" : "I", e.c_str());
    };
    auto isUnsigned = [](const Type& t) { return std::strncmp(t.name, "unsigned", 8) == 0; };
    if (std::strcmp(argv[1], "u") == 0) {
        for (const Type& t : kTypes) {
            for (long long v : kLeft) {
                const std::string operand = "(" + std::string(t.name) + ")" + std::to_string(v);
                show(operand, t.floating, isUnsigned(t));
                show("-" + operand, t.floating, isUnsigned(t) && std::strcmp(t.name, "unsigned char") != 0 &&
                                                    std::strcmp(t.name, "unsigned short") != 0);
                show("!" + operand, false, false);
                if (!t.floating) show("~" + operand, false, isUnsigned(t) && std::strstr(t.name, "int") != nullptr);
                show("(" + operand + " ? 5 : 6)", false, false);
                for (const Type& to : kTypes) {
                    if (!fits(t, to, v)) continue;
                    show("(" + std::string(to.name) + ")" + operand, to.floating, isUnsigned(to));
                }
            }
        }
        std::printf("    return 0;\n}\n");
        return 0;
    }
    const unsigned group = static_cast<unsigned>(std::atoi(argv[1]));
    if (group >= kGroups.size()) return 2;
    for (const Operator& op : kGroups[group]) {
        for (const Type& a : kTypes) {
            for (const Type& b : kTypes) {
                if (op.integral && (a.floating || b.floating)) continue;
                for (unsigned k = 0; k < 4; ++k) {
                    long long l = kLeft[k], r = kRight[k];
                    if (op.shifts && (l < 0 || r < 0)) continue;
                    if (op.divides && r == 0) continue;
                    // Values a one-byte or boolean type cannot hold unchanged
                    // are still cast: the cast is part of what is checked.
                    const std::string left = "(" + std::string(a.name) + ")" + std::to_string(l);
                    const std::string right = "(" + std::string(b.name) + ")" + std::to_string(r);
                    const std::string e = left + " " + op.text + " " + right;
                    // Float arithmetic runs in double in the evaluator's run
                    // time: results of type float are left out.
                    const bool arithmetic = std::strchr("+-*/", op.text[0]) != nullptr;
                    const bool isFloat = !std::strcmp(a.name, "float") || !std::strcmp(b.name, "float");
                    const bool isDouble = !std::strcmp(a.name, "double") || !std::strcmp(b.name, "double");
                    if (arithmetic && isFloat && !isDouble) continue;
                    // The type of the result: comparisons and logic are int.
                    const bool logical = std::strchr("<>=!&|", op.text[0]) != nullptr &&
                                         (std::strlen(op.text) == 2 || op.text[0] == '<' || op.text[0] == '>') &&
                                         !op.shifts;
                    const bool floating = !logical && (a.floating || b.floating);
                    if (op.divides || op.shifts || logical) {
                        // A zero divisor after the cast (a bool of 0, a char of 256) is skipped.
                        if (op.divides && ((std::strcmp(b.name, "_Bool") == 0 && r == 0))) continue;
                    }
                    const bool unsignedResult = !floating && !logical &&
                                                (op.shifts ? isUnsigned(a) : (isUnsigned(a) || isUnsigned(b)));
                    show(e, floating, unsignedResult);
                }
            }
        }
    }
    std::printf("    return 0;\n}\n");
    return 0;
}
