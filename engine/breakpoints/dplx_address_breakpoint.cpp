/*
 * Turns an address expression, or a location the engine already has, into an installed breakpoint.
 * A request's text is evaluated in the context of the current unit, replaced by the resulting
 * address and made into a location. Installation follows once the thread is resolved; until then
 * the breakpoint waits with return code 0.
 */
#include "engine/breakpoints/dplx_address_breakpoint.h"

#include <memory>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/usl_process.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_process.h"

DPLX_Address_Breakpoint::DPLX_Address_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id,
                                                 DPLX_Breakpoint_Manager& collection)
    : DPLX_Location_Breakpoint(wanted, id, collection, nullptr) {
    type_ = DPLX_Breakpoint_Specification::kAddressBreakpoint;
    if ((request_->attributes & DPLX_Breakpoint_Specification::kEnabled) != 0) state_ |= kEnabled;
    nameFlags_ |= kModuleName | kPartName | kFileName;
    DPLX_Process& process = collection.process();
    DPLX_DU* unit = process.threadManager().currentDU();
    Std_Context context;
    context.view = 1;
    // Without a current unit the context carries only the view number, and the expression is
    // evaluated with a null unit.
    if (unit != nullptr) {
        const DPLX_LocationViews& here = unit->currentContext(1);
        context.partId = here.partId;
        context.fileNumber = here.fileNumber;
        context.line = here.sourceLine;
    }
    EncodedString address;
    LCC_Expression* lcc = nullptr;
    const int rc = process.expressionManager().evaluateAddress(address, request_->variableText, context, lcc, unit,
                                                               message_, 2);
    delete lcc;
    // Set ahead of the checks so that both early returns below leave 315, a code with which
    // cloneAs does not keep a copy.
    returnCode_ = kBadAddress;
    if (rc != 0 || address.length() == 0) return;
    // A clone copies this record, so it evaluates the address found here and not the user's
    // expression again.
    request_->variableText = address;
    std::unique_ptr<DSL_Absolute_Location> location(process.languageProcess().address_space().location_of(address, 16));
    if (location == nullptr) return;
    if (resolveThread())
        installAt(*location);
    else
        returnCode_ = 0;  // waits for its unit
}

DPLX_Address_Breakpoint::DPLX_Address_Breakpoint(int installationType, const DSL_Absolute_Location& address,
                                                 unsigned id, DPLX_Breakpoint_Manager& collection,
                                                 CUL_Condition* kickerCondition)
    : DPLX_Location_Breakpoint(new DPLX_Breakpoint_Specification(), id, collection, kickerCondition) {
    type_ = DPLX_Breakpoint_Specification::kAddressBreakpoint;
    installationType_ = installationType;
    state_ |= kEnabled;
    nameFlags_ |= kModuleName | kPartName | kFileName;
    EncodedString text;
    // The record is filled with the address text, as a request's record is after its evaluation.
    request_->variableText = address.text(text);
    installAt(address);
}

// The copy goes through the request constructor, so its address is evaluated anew in the process
// of the target collection.
DPLX_Breakpoint* DPLX_Address_Breakpoint::clone(DPLX_Breakpoint_Manager& collection, int keepId) {
    return cloneAs<DPLX_Address_Breakpoint>(collection, keepId);
}
