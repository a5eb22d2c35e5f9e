// HandleState: the parts of the current expression handle that the run
// time, the types and the service wrappers read (context, address width,
// type cache, created types, file scope), so that they need not know the
// handle class. The handle owns one and makes it current with itself.
#ifndef EVALUATOR_SERVICES_CURRENT_HANDLE_H
#define EVALUATOR_SERVICES_CURRENT_HANDLE_H

#include "engine/language/evaluator_plugin_types.h"
#include "evaluator/services/type_cache.h"

class CreatedTypeItem;
class TypeItem;
class ScopeItem;
class RuntimeStack;

struct HandleState {
    int _addr32 = 1;                            // 1: 32-bit addresses, 0: 64-bit
    ScopeItem* _fileScope = nullptr;            // made on first use
    ScopeItem* _scopes = nullptr;               // every scope made, newest first
    CreatedTypeItem* _createdTypes = nullptr;   // the types the evaluator made
    const TypeItem* _wcharType = nullptr;       // wchar_t, found on first use
    CONTEXT_INFO* _context = nullptr;           // the context last made current with
    RuntimeStack* _stack = nullptr;             // the handle's stack, owned by the handle
    TypeCache _typeCache;

    // The current handle's state; null when no handle is current.
    static HandleState* current() { return current_; }
    static void makeCurrent(HandleState* state) { current_ = state; }

private:
    static HandleState* current_;
};

// The current handle's context; null without a current handle.
CONTEXT_INFO* context_start();

// The context of the current handle's file scope (made on first use by the
// scopes); null when there is none. Defined with the scopes.
CONTEXT_INFO* fileScopeContext();

#endif
