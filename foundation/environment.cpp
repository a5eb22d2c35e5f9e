/*
 * Holds environment variables as an ordered list of owned objects and turns them into an envp
 * array on demand. Names may occur more than once; lookup, change and removal act on the last one
 * added. Text is kept as UTF-8, converted from native when environ is loaded and back when envp()
 * builds its strings. The array is cached, so the methods that change the list call the virtual
 * clear_cache() to drop it.
 */
#include "foundation/environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

// ---------------------------------------------------------------- variables

CUL_EnvironmentVariable::~CUL_EnvironmentVariable() = default;

EnvironmentVariable::EnvironmentVariable(const EncodedString& name, const EncodedString& value)
    : name_(name), value_(value) {}

EnvironmentVariable::EnvironmentVariable(const CUL_EnvironmentVariable& other)
    : CUL_EnvironmentVariable(), name_(other.name()), value_(other.value()) {}

EnvironmentVariable::EnvironmentVariable(const EnvironmentVariable& other)
    : CUL_EnvironmentVariable(), name_(other.name_), value_(other.value_) {}

EnvironmentVariable::~EnvironmentVariable() = default;

EnvironmentVariable& EnvironmentVariable::operator=(const CUL_EnvironmentVariable& other) {
    if (this != &other) {
        name_ = other.name();
        value_ = other.value();
    }
    return *this;
}

EnvironmentVariable& EnvironmentVariable::operator=(const EnvironmentVariable& other) {
    return operator=(static_cast<const CUL_EnvironmentVariable&>(other));
}

// ---------------------------------------------------------------- base

CUL_Environment* CUL_Environment::newEnvironment() { return new UNIX_Environment(); }

CUL_Environment::~CUL_Environment() = default;

// Copies through the virtual assignment, so the new object is of the platform's kind whatever kind
// this one is, and it starts without a cached array.
CUL_Environment* CUL_Environment::clone() const {
    CUL_Environment* copy = newEnvironment();
    *copy = *this;
    return copy;
}

void CUL_Environment::setVariable(const CUL_EnvironmentVariable& variable) {
    setVariable(variable.name(), variable.value());
}

void CUL_Environment::removeVariable(const CUL_EnvironmentVariable& variable) {
    // The name is copied first: variable may be the one that goes.
    const EncodedString name = variable.name();
    removeVariable(name);
}

// ---------------------------------------------------------------- Environment

Environment::Environment() : variables_(100) {}

Environment::Environment(const CUL_Environment& other) : CUL_Environment(), variables_(other.count() + 10) {
    copyFrom(other);
}

Environment::Environment(const Environment& other) : CUL_Environment(), variables_(other.count() + 10) {
    copyFrom(other);
}

// During this destructor the virtual clear_cache() resolves to the empty one of this class, so a
// derived class must free its own cache in its own destructor.
Environment::~Environment() { clear(); }

void Environment::copyFrom(const CUL_Environment& other) {
    // Any environment hands out copies of its variables, which this one
    // then owns.
    List<CUL_EnvironmentVariable*> copies(other.count());
    other.variables(copies);
    variables_.appendItems(copies);
}

Environment& Environment::operator=(const CUL_Environment& other) {
    // Without this test, self-assignment would delete the variables before they are copied.
    if (this == &other) return *this;
    clear();
    variables_.extend(other.count());
    copyFrom(other);
    return *this;
}

Environment& Environment::operator=(const Environment& other) {
    return operator=(static_cast<const CUL_Environment&>(other));
}

void Environment::clear() {
    clear_cache();
    for (CUL_EnvironmentVariable* v : variables_) delete v;
    variables_.removeAll();
}

int Environment::indexOf(const EncodedString& name) const {
    // Searches from the end, so with A=1 and A=2 added in that order the second is found. The test
    // comes before the decrement, so an empty list never wraps the unsigned index.
    for (unsigned i = variables_.count(); i-- > 0;)
        if (variables_[i]->name() == name) return static_cast<int>(i);
    return -1;
}

// The list owns the new variable; the returned pointer lasts until that variable is removed or the
// list is cleared.
CUL_EnvironmentVariable* Environment::addVariable(const EncodedString& name, const EncodedString& value) {
    clear_cache();
    CUL_EnvironmentVariable* v = new EnvironmentVariable(name, value);
    variables_.append(v);
    return v;
}

CUL_EnvironmentVariable* Environment::addVariable(const CUL_EnvironmentVariable& variable) {
    clear_cache();
    CUL_EnvironmentVariable* v = new EnvironmentVariable(variable);
    variables_.append(v);
    return v;
}

CUL_EnvironmentVariable* Environment::setVariable(const EncodedString& name, const EncodedString& value) {
    const int index = indexOf(name);
    if (index < 0) return addVariable(name, value);
    // The variable itself knows nothing of the cached array, so it is dropped here before the
    // value changes.
    clear_cache();
    CUL_EnvironmentVariable* v = variables_[static_cast<unsigned>(index)];
    v->setValue(value);
    return v;
}

// Removing the last entry of a name uncovers an earlier one: after A=1 and A=2, one call leaves A
// with the value 1.
void Environment::removeVariable(const EncodedString& name) {
    clear_cache();
    const int index = indexOf(name);
    if (index < 0) return;
    delete variables_[static_cast<unsigned>(index)];
    variables_.remove(static_cast<unsigned>(index));
}

const EncodedString& Environment::value(const EncodedString& name) const {
    // Allocated once and never destroyed, so the returned reference stays valid even during exit.
    // A reference to a found value lasts only as long as its variable.
    static const EncodedString* const empty = new EncodedString();
    const int index = indexOf(name);
    return index < 0 ? *empty : variables_[static_cast<unsigned>(index)]->value();
}

List<CUL_EnvironmentVariable*>& Environment::variables(List<CUL_EnvironmentVariable*>& list) const {
    for (const CUL_EnvironmentVariable* v : variables_) list.append(new EnvironmentVariable(*v));
    return list;
}

// ---------------------------------------------------------------- Linux

UNIX_Environment::UNIX_Environment() : envp_(nullptr) {}

UNIX_Environment::UNIX_Environment(const CUL_Environment& other) : Environment(other), envp_(nullptr) {}

// A copy starts without an array, since each object frees its own.
UNIX_Environment::UNIX_Environment(const UNIX_Environment& other) : Environment(other), envp_(nullptr) {}

UNIX_Environment::~UNIX_Environment() { clear_cache(); }

// Leaves envp_ out of the copy: sharing the pointer would free it twice. The base assignment drops
// the old array through clear().
UNIX_Environment& UNIX_Environment::operator=(const UNIX_Environment& other) {
    Environment::operator=(static_cast<const CUL_Environment&>(other));
    return *this;
}

void UNIX_Environment::clear_cache() {
    if (envp_ == nullptr) return;
    // The strings come from malloc and the array from new[], so each is released in its own way.
    // The loop relies on the closing null pointer.
    for (char** p = envp_; *p != nullptr; ++p) std::free(*p);
    delete[] envp_;
    envp_ = nullptr;
}

void UNIX_Environment::loadProcessEnvironment() {
    clear();
    if (environ == nullptr) return;
    for (char** p = environ; *p != nullptr; ++p) {
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". Entries
        // without '=' are skipped.
        const char* equals = std::strchr(*p, '=');
        if (equals == nullptr) continue;
        const ByteString name(*p, static_cast<unsigned>(equals - *p));
        addVariable(EncodedString(name, EncodedString::kNative), EncodedString(equals + 1, EncodedString::kNative));
    }
}

char** UNIX_Environment::envp() {
    if (envp_ != nullptr) return envp_;
    const unsigned n = count();
    char** array = new char*[n + 1];
    for (unsigned i = 0; i < n; ++i) {
        const ByteString name = variables_[i]->name().convertToNative();
        const ByteString value = variables_[i]->value().convertToNative();
        // Two extra bytes for '=' and the closing zero: "A" and "bc" need 1 + 2 + 2 = 5. Lengths
        // are those of the native text, which can differ from the UTF-8 ones.
        const std::size_t size = name.length() + value.length() + 2;
        char* text = static_cast<char*>(std::malloc(size));
        if (text == nullptr) {
            // Only the first i entries are set yet, so only those are freed; envp_ is still null.
            for (unsigned j = 0; j < i; ++j) std::free(array[j]);
            delete[] array;
            throw std::bad_alloc();
        }
        std::snprintf(text, size, "%s=%s", reinterpret_cast<const char*>(static_cast<const unsigned char*>(name)),
                      reinterpret_cast<const char*>(static_cast<const unsigned char*>(value)));
        array[i] = text;
    }
    array[n] = nullptr;
    // Stored only once complete, so clear_cache() never meets an array without its null end.
    envp_ = array;
    return envp_;
}
