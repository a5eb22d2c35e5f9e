// The address of a base-class part inside an object of a C++ class, for
// ordinary bases (an offset), virtual bases (a pointer in the object or an
// offset in its virtual table) and bases located by a DWARF expression.
#ifndef EVALUATOR_RUNTIME_BASE_CLASS_LOCATION_H
#define EVALUATOR_RUNTIME_BASE_CLASS_LOCATION_H

#include "evaluator/runtime/debuggee_address.h"

class TypeItem;

// base: a type whose record is the TE_BASECLASS entry; derived: the
// object's class. Every failure answers the address 0 with the object
// address's width; nothing is raised.
DebuggeeAddress baseClassLocation(const DebuggeeAddress& object, const TypeItem& base, const TypeItem& derived);

#endif
