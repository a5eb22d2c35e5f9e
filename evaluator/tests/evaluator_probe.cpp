// evaluator_probe [-64] FILE [--commands LIST]: loads FILE as the run-time
// probe does (static data, starting at the file scope of the unit that
// defines main) and binds the evaluator module beside it through the
// engine's expression interface, as the engine does; then answers commands
// from standard input or LIST, one TAB-separated line each:
//   frame K      frame K none: there is no call stack without a process
//                (with --run: frame K, and later commands use call-stack
//                entry K's context)
//   unit NAME    unit NAME (or unit NAME none): that unit's file scope
//   at FILE:LINE at FILE:LINE (or none): the innermost scope of the line
//   check TEXT   check RC MESSAGE: the validation code and the message of
//                the extended error text (- when valid)
//   eval TEXT    eval RC: the evaluation's code
//   test TEXT    test 1 or test 0
// and, through the engine's result nodes and data types
// (probe_tree_commands.h):
//   show REP TEXT          show DATATYPE TYPENAME VALUE (REP -: the default),
//                          or show error CODE
//   open REP TEXT [COUNT]  open N, then child K NAME FULLNAME DATATYPE
//                          TYPENAME VALUE for the first COUNT (20) children
//   set TEXT VALUE REP     set RC: 0 done, else the node's code
//   addr TEXT              addr 0x... or addr none
//   types LANG             types TYPE:DEFAULT:REP,... per data type
//   default LANG TYPE REP  sets the default representation
// evaluator_probe --run FILE STOP [--commands LIST] (test machine): starts
// FILE through the language services' launcher, stops it once at STOP
// (hexadecimal), answers the commands in frame 0 there, then lets it run
// to its end; its own output passes through.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/lcc_expression_evaluator.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcci_expression_services.h"
#include "evaluator/services/svc.h"
#include "evaluator/tests/probe_tree_commands.h"
#include "evaluator/tests/probe_run.h"
#include "evaluator/tests/probe_world.h"
#include "foundation/encoded_string.h"

namespace {

ProbeWorld* world = nullptr;
CONTEXT_INFO* here = nullptr;
LCC_Expression_Evaluator* evaluator = nullptr;
ProbeTreeCommands* trees = nullptr;
ProbeRun* running = nullptr;  // --run: the stopped program's frames

const LCC_Eval_Context_Info* context() { return reinterpret_cast<const LCC_Eval_Context_Info*>(here); }

// The handle of the text, validated; its code in rc.
LCC_Eval_Internal_Representation* validated(const std::string& text, int& rc, LCC_Eval_Validate_Result_Info*& info) {
    LCC_Eval_Internal_Representation* rep = nullptr;
    info = nullptr;
    if (evaluator->make_internal_representation(EncodedString(text.c_str(), EncodedString::kUTF8), context(), rep) !=
            0 ||
        rep == nullptr) {
        rc = -1;
        return nullptr;
    }
    rc = evaluator->validate(rep, context(), info);
    return rep;
}

std::string messageOf(LCC_Eval_Internal_Representation* rep) {
    const unsigned char* all = evaluator->extended_error_info(rep);
    if (all == nullptr) return "";
    const std::string text(reinterpret_cast<const char*>(all));
    const std::size_t at = text.find("\n\n");
    return at == std::string::npos ? text : text.substr(at + 2);
}

std::string answer(const std::string& line) {
    const std::size_t tab = line.find('\t');
    const std::string command = line.substr(0, tab);
    const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (command == "frame") {
        CONTEXT_INFO* c = nullptr;
        if (running != nullptr && !rest.empty() && rest.size() < 6 &&
            rest.find_first_not_of("0123456789") == std::string::npos)
            c = running->frame(static_cast<unsigned>(std::stoul(rest)));
        if (c == nullptr) return "frame\t" + rest + "\tnone";
        here = c;
        return "frame\t" + rest;
    }
    if ((command == "unit" || command == "at") && world == nullptr) return command + "\t" + rest + "\tnone";
    if (command == "unit") {
        CONTEXT_INFO* unit = world->unitNamed(rest);
        if (unit == nullptr) return "unit\t" + rest + "\tnone";
        here = unit;
        return "unit\t" + rest;
    }
    if (command == "at") {
        const std::size_t colon = rest.rfind(':');
        CONTEXT_INFO* c = nullptr;
        if (colon != std::string::npos && colon > 0 && colon + 1 < rest.size() &&
            rest.find_first_not_of("0123456789", colon + 1) == std::string::npos)
            c = world->lineContext(rest.substr(0, colon), std::stoi(rest.substr(colon + 1)));
        if (c == nullptr) return "at\t" + rest + "\tnone";
        here = c;
        return "at\t" + rest;
    }
    if (ProbeTreeCommands::handles(command)) return trees->answer(command, rest, here);
    if (command != "check" && command != "eval" && command != "test") return "error\tunknown command\t" + command;
    int rc = 0;
    LCC_Eval_Validate_Result_Info* info = nullptr;
    LCC_Eval_Internal_Representation* rep = validated(rest, rc, info);
    if (rep == nullptr) return command + "\terror\tno handle";
    std::string out;
    if (command == "check") {
        out = "check\t" + std::to_string(rc) + "\t" + (rc == 2 ? std::string("-") : messageOf(rep));
    } else if (rc != 2) {
        out = command + "\tinvalid\t" + std::to_string(rc) + "\t" + messageOf(rep);
    } else if (command == "test") {
        out = "test\t" + std::to_string(evaluator->test(rep, context()));
    } else {
        EncodedString source;
        LCC_Eval_Evaluate_Result_Info* value = nullptr;
        out = "eval\t" + std::to_string(evaluator->evaluate(rep, context(), source, value));
        if (value != nullptr) evaluator->free_evaluate_result_info(value);
    }
    if (info != nullptr) evaluator->free_validate_result_info(info);
    evaluator->free_internal_representation(rep);
    return out;
}

}  // namespace

// The --run mode: the commands read first, answered at the stop.
int runMode(const char* file, const char* stopText, const char* commands) {
    probeRunsProgram = true;
    char* end = nullptr;
    const unsigned long long stop = std::strtoull(stopText, &end, 16);
    if (end == stopText || *end != '\0') {
        std::fprintf(stderr, "evaluator_probe: bad stop address %s\n", stopText);
        return 2;
    }
    std::vector<std::string> lines;
    std::ifstream list;
    if (commands != nullptr) {
        list.open(commands);
        if (!list) {
            std::printf("failed\tcannot read %s\n", commands);
            return 1;
        }
    }
    std::istream& in = commands != nullptr ? static_cast<std::istream&>(list) : std::cin;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    LCC_Expression_Interface expressions;
    evaluator = expressions.expression_evaluator(2);
    if (evaluator == nullptr) {
        std::printf("failed\tno evaluator module\n");
        return 1;
    }
    ProbeTreeCommands treeCommands(expressions);
    trees = &treeCommands;
    ProbeRun run;
    running = &run;
    bool stopped = false;
    const int rc = run.run(file, stop, [&] {
        stopped = true;
        here = run.frame(0);
        for (const std::string& line : lines) std::printf("%s\n", answer(line).c_str());
        std::fflush(stdout);
    });
    running = nullptr;
    trees = nullptr;
    if (!stopped) std::printf("failed\tno stop at %s\n", stopText);
    return rc != 0 || !stopped ? 1 : 0;
}

int main(int argc, char** argv) {
    const char* file = nullptr;
    const char* commands = nullptr;
    const char* stop = nullptr;
    bool run = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--run") == 0) {
            run = true;
            continue;
        }
        if (std::strcmp(argv[i], "-64") == 0) continue;  // the file gives the width
        if (run && file != nullptr && stop == nullptr && std::strcmp(argv[i], "--commands") != 0) {
            stop = argv[i];
            continue;
        }
        if (std::strcmp(argv[i], "--commands") == 0 && i + 1 < argc) {
            commands = argv[++i];
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            std::fprintf(stderr, "usage: %s [-64] FILE [--commands LIST]\n", argv[0]);
            return 2;
        }
    }
    if (file == nullptr || run != (stop != nullptr)) {
        std::fprintf(stderr, "usage: %s [-64] FILE [--commands LIST]\n       %s --run FILE STOP [--commands LIST]\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (run) return runMode(file, stop, commands);
    std::unique_ptr<ProbeWorld> loaded(new ProbeWorld);
    if (!loaded->load(file)) return 1;
    world = loaded.get();
    here = world->mainContext;
    LCC_Expression_Interface expressions;
    evaluator = expressions.expression_evaluator(2);
    if (evaluator == nullptr) {
        std::printf("failed\tno evaluator module\n");
        return 1;
    }
    ProbeTreeCommands treeCommands(expressions);
    trees = &treeCommands;
    std::ifstream list;
    if (commands != nullptr) {
        list.open(commands);
        if (!list) {
            std::printf("failed\tcannot read %s\n", commands);
            return 1;
        }
    }
    std::istream& in = commands != nullptr ? static_cast<std::istream&>(list) : std::cin;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        std::printf("%s\n", answer(line).c_str());
        std::fflush(stdout);
    }
    return 0;
}
