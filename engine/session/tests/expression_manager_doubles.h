// Test-only expression manager until it exists: one per program, which
// records the calls it gets (in the breakpoint doubles' record). Include in
// exactly one source file of a program (other_packet_doubles.h does).
#ifndef ENGINE_SESSION_TESTS_EXPRESSION_MANAGER_DOUBLES_H
#define ENGINE_SESSION_TESTS_EXPRESSION_MANAGER_DOUBLES_H

#include "engine/breakpoints/tests/breakpoint_manager_doubles.h"
#include <string>

#include "engine/session/dplx_expression_manager.h"
#include "foundation/encoded_string.h"
#include "foundation/message.h"

DPLX_Expression_Manager& DPLX_Process::expressionManager() {
    static DPLX_Expression_Manager manager;
    return manager;
}
void DPLX_Expression_Manager::moduleLoaded(DPLX_Module* module) {
    breakpoint_doubles::calls().push_back({"moduleLoaded", module, 0});
}
void DPLX_Expression_Manager::moduleRemoved(DPLX_Module* module) {
    breakpoint_doubles::calls().push_back({"moduleRemoved", module, 0});
}
void DPLX_Expression_Manager::updateAll() { breakpoint_doubles::calls().push_back({"updateAll", nullptr, 0}); }
// Without an evaluator: a decimal number as typed, hexadecimal digits
// without their prefix, anything else 315.
int DPLX_Expression_Manager::evaluateAddress(EncodedString& text, const EncodedString& source, Std_Context&,
                                             LCC_Expression*& lcc, DPLX_DU*, CUL_Message& message, int mode) {
    breakpoint_doubles::calls().push_back({"evaluateAddress", nullptr, mode});
    text = EncodedString();
    lcc = nullptr;
    std::string s(source.length() != 0 ? static_cast<const char*>(source) : "", source.length());
    const std::size_t first = s.find_first_not_of(' ');
    s = first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) {
        text = EncodedString(s.c_str(), EncodedString::kUTF8);
        return 0;
    }
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (s.empty() || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return 315;
    text = EncodedString(s.c_str(), EncodedString::kUTF8);
    message = CUL_Message();
    return 0;
}

#endif
