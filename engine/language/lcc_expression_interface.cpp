/*
 * Hands out the one process-wide interface, built by the first call to instance, and holds its
 * node-actions flag.
 */
#include "engine/language/lcc_expression_interface.h"

LCC_Expression_Interface* LCC_Expression_Interface::instance() {
    static LCC_Expression_Interface* expressions = new LCC_Expression_Interface();
    return expressions;
}

unsigned short LCC_Expression_Interface::nodeActions() const { return nodeActions_; }

void LCC_Expression_Interface::setNodeActions(unsigned short flag) { nodeActions_ = flag; }
