// ProbeTreeCommands: the evaluator probe's commands over the engine's result
// nodes (LCC_Expression_Node) and data types: show, open, set, addr, types
// and default. Each answers one TAB-separated line (open: one per child too).
#ifndef EVALUATOR_TESTS_PROBE_TREE_COMMANDS_H
#define EVALUATOR_TESTS_PROBE_TREE_COMMANDS_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_evaluator.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/usl_compiled_unit.h"
#include "foundation/encoded_string.h"
#include "foundation/message.h"

// Turns a command word and its operand text into answer lines. show, open and set share one path:
// answer() splits the operands, make() builds an expression in the context, evaluate() yields the
// root node, a wanted representation is applied, and the command's own step comes last. addr also
// starts from make() but asks the evaluator for an address, while types and default use the
// expression interface alone and need no context. That interface is held by reference and must
// outlive the object.
class ProbeTreeCommands {
public:
    explicit ProbeTreeCommands(LCC_Expression_Interface& expressions) : expressions_(expressions) {}

    // Whether the command is one of these.
    static bool handles(const std::string& command) {
        // This list has to agree with the branches of answer(), which runs a name it does not
        // recognise down the path of open.
        return command == "show" || command == "open" || command == "set" || command == "addr" ||
               command == "types" || command == "default";
    }

    // The answer lines of a command in the context (an LCC_Eval_Context_Info).
    std::string answer(const std::string& command, const std::string& rest, CONTEXT_INFO* here) {
        const std::vector<std::string> f = fields(rest);
        // The cast is right only for a handle made from an LCC_Eval_Context_Info. A null handle
        // passes through and make() fails with code -1.
        const auto* context = reinterpret_cast<const LCC_Eval_Context_Info*>(here);
        if (command == "types") return types(f);
        if (command == "default") {
            if (f.size() != 3) return "default\terror\tusage";
            expressions_.set_default_representation(number(f[0]), number(f[1]), number(f[2]));
            return "default\t" + f[0] + "\t" + f[1] + "\t" + f[2];
        }
        // The unsplit text goes on, so the expression may itself contain a TAB.
        if (command == "addr") return address(rest, context);
        // show REP TEXT, open REP TEXT [COUNT], set TEXT VALUE REP
        if ((command == "show" && f.size() != 2) || (command == "open" && f.size() != 2 && f.size() != 3) ||
            (command == "set" && f.size() != 3))
            return command + "\terror\tusage";
        const std::string& text = command == "set" ? f[0] : f[1];
        int code = 0;
        std::unique_ptr<LCC_Expression> expression(make(text, context, code));
        if (!expression) return command + "\terror\t" + std::to_string(code);
        LCC_Expression_Node* root = expression->evaluate();
        if (root == nullptr || root->error_node()) return command + "\terror\tnode";
        const std::string rep = command == "set" ? f[2] : f[0];
        // A dash keeps the representation the node was evaluated with; for set, a number takes
        // effect before the new value is written.
        if (rep != "-") {
            bool deleted = false;
            if (root->set_representation(number(rep), deleted) != 0) return command + "\terror\trepresentation";
        }
        if (command == "show") return "show\t" + describe(*root);
        if (command == "set") {
            CUL_Message message;
            return "set\t" + std::to_string(root->update_value(utf8(f[1]), message));
        }
        // Without COUNT, 20 children are asked for. The first line carries child_count(), so a
        // node reporting 500 may be followed by far fewer child lines.
        const int count = f.size() == 3 ? number(f[2]) : 20;
        std::string out = "open\t" + std::to_string(root->child_count());
        root->make_children(1, count);
        for (LCC_Expression_Node* c = root->first_child(); c != nullptr; c = c->next_sibling()) {
            EncodedString full;
            c->full_name(full);
            out += "\nchild\t" + std::to_string(c->key()) + "\t" + plain(c->name()) + "\t" + plain(full) + "\t" +
                   describe(*c);
        }
        return out;
    }

private:
    // Empty fields are kept: a TAB TAB b gives a, an empty string and b. Empty input gives one
    // empty field, so the result always has an f[0].
    static std::vector<std::string> fields(const std::string& rest) {
        std::vector<std::string> out;
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = rest.find('\t', from);
            out.push_back(rest.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        return out;
    }
    // Base 0 lets the prefix decide: 0x1f is 31, 010 is 8. Text that does not start with a number
    // gives 0, and anything after the digits is ignored.
    static int number(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 0)); }
    static EncodedString utf8(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
    static std::string plain(const EncodedString& text) {
        const ByteString bytes = text.convert(EncodedString::kUTF8);
        const unsigned char* data = bytes;
        return data != nullptr ? std::string(reinterpret_cast<const char*>(data), bytes.length()) : std::string();
    }
    // DATATYPE TYPENAME VALUE
    static std::string describe(const LCC_Expression_Node& node) {
        const LCC_Type* type = node.type();
        return std::to_string(type != nullptr ? type->data_type() : -1) + "\t" +
               (type != nullptr ? plain(type->name()) : std::string()) + "\t" + plain(node.value_text());
    }

    // The expression of the text in a copy of the context, or null with the
    // creation's code.
    LCC_Expression* make(const std::string& text, const LCC_Eval_Context_Info* context, int& code) {
        USL_Compiled_Unit* unit = context != nullptr ? context->unit() : nullptr;
        const LCC_File_Inclusion* file = unit != nullptr ? unit->lcc_unit().primary_file() : nullptr;
        if (file == nullptr) {
            code = -1;
            return nullptr;
        }
        const LCC_Expanded_Source_Location where(unit->lcc_unit(), *file, 0, nullptr);
        CUL_Message message;
        LCC_Expression* made = expressions_.create_expression_in_context(where, utf8(text), *unit, context, message);
        // code is written only on failure, so the caller's 0 survives success. The caller owns the
        // returned expression.
        if (made == nullptr) code = message.id();
        return made;
    }

    // addr TEXT: the result's address through the evaluator.
    std::string address(const std::string& text, const LCC_Eval_Context_Info* context) {
        int code = 0;
        std::unique_ptr<LCC_Expression> expression(make(text, context, code));
        if (!expression || expression->evaluator() == nullptr) return "addr\tnone";
        LCC_Expression_Evaluator& evaluator = *expression->evaluator();
        LCC_Eval_Internal_Representation* rep = expression->internal_representation();
        Unsigned_Bits at;
        // The address is asked for only when the first call says it is possible, and at is used
        // only after the return value 61; any other result, 0 included, answers none.
        if (evaluator.result_address_possible(rep, expression->context()) == 0 ||
            evaluator.result_address(rep, expression->context(), at) != 61)
            return "addr\tnone";
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx", at.value());
        return std::string("addr\t") + hex;
    }

    // types LANG: TYPE:DEFAULT:REP,REP,... per data type.
    std::string types(const std::vector<std::string>& f) {
        // fields() gives one empty field for a bare types, which number() reads as language 0; the
        // usage error needs a TAB in the operand.
        if (f.size() != 1) return "types\terror\tusage";
        List<LCC_Data_Type*> all;
        expressions_.data_types(all, number(f[0]));
        std::ostringstream out;
        out << "types";
        for (LCC_Data_Type* t : all) {
            out << "\t" << t->type() << ":" << t->default_representation() << ":";
            // The separator is empty before the first representation only: type 3 with default 1
            // and representations 1 and 2 prints 3:1:1,2.
            const char* comma = "";
            for (DBG_REPS r : t->representations()) {
                out << comma << r;
                comma = ",";
            }
        }
        return out.str();
    }

    LCC_Expression_Interface& expressions_;
};

#endif
