// RuntimeStack: the stack machine that runs one expression's byte code over
// its stack items. Here: the making of a zero item of the class that fits a
// type.
#ifndef EVALUATOR_RUNTIME_RUNTIME_STACK_H
#define EVALUATOR_RUNTIME_RUNTIME_STACK_H

class StackItem;
class TypeItem;

class RuntimeStack {
public:
    // A new zero item for the type, belonging to the current handle: by the
    // kind of its record, else by its predefined number. RTRC_Other for a
    // type with neither, RTRC_NotSupported for numbers without an item.
    static StackItem* makeStackItem(const TypeItem& type);
};

#endif
