// Editable environments: lists of variables with a cached envp array for the
// processes the debugger starts.
#ifndef FOUNDATION_ENVIRONMENT_H
#define FOUNDATION_ENVIRONMENT_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"

class CUL_EnvironmentVariable {
public:
    virtual ~CUL_EnvironmentVariable();
    virtual const EncodedString& name() const = 0;
    virtual const EncodedString& value() const = 0;
    virtual void setValue(const EncodedString& value) = 0;
    // Copies name and value.
    virtual CUL_EnvironmentVariable& operator=(const CUL_EnvironmentVariable& other) = 0;

protected:
    CUL_EnvironmentVariable() = default;
    CUL_EnvironmentVariable(const CUL_EnvironmentVariable&) = default;
};

class EnvironmentVariable : public CUL_EnvironmentVariable {
public:
    EnvironmentVariable(const EncodedString& name, const EncodedString& value);
    EnvironmentVariable(const CUL_EnvironmentVariable& other);
    EnvironmentVariable(const EnvironmentVariable& other);
    ~EnvironmentVariable() override;

    const EncodedString& name() const override { return name_; }
    const EncodedString& value() const override { return value_; }
    void setValue(const EncodedString& value) override { value_ = value; }
    EnvironmentVariable& operator=(const CUL_EnvironmentVariable& other) override;
    EnvironmentVariable& operator=(const EnvironmentVariable& other);

private:
    EncodedString name_;
    EncodedString value_;
};

class CUL_Environment {
public:
    // A new, empty environment of the platform's kind; the caller owns it.
    static CUL_Environment* newEnvironment();

    virtual ~CUL_Environment();
    // A new environment holding a copy of this one; the caller owns it.
    virtual CUL_Environment* clone() const;
    virtual CUL_Environment& operator=(const CUL_Environment& other) = 0;
    // Replaces the contents by the process's own environment.
    virtual void loadProcessEnvironment() = 0;
    virtual void setVariable(const CUL_EnvironmentVariable& variable);
    // Changes the variable of that name added last, or adds one.
    virtual CUL_EnvironmentVariable* setVariable(const EncodedString& name, const EncodedString& value) = 0;
    // Appends a copy, even when a variable of that name exists.
    virtual CUL_EnvironmentVariable* addVariable(const CUL_EnvironmentVariable& variable) = 0;
    virtual CUL_EnvironmentVariable* addVariable(const EncodedString& name, const EncodedString& value) = 0;
    virtual void removeVariable(const CUL_EnvironmentVariable& variable);
    // Removes the variable of that name added last.
    virtual void removeVariable(const EncodedString& name) = 0;
    // The value of the variable added last under that name; empty when none.
    virtual const EncodedString& value(const EncodedString& name) const = 0;
    virtual unsigned int count() const = 0;
    // "name=value" strings in native text, then a null pointer; valid until
    // the next change.
    virtual char** envp() = 0;
    // Appends a new copy of every variable, in order; the caller owns them.
    virtual List<CUL_EnvironmentVariable*>& variables(List<CUL_EnvironmentVariable*>& list) const = 0;
    // Index of the variable of that name added last; -1 when none.
    virtual int indexOf(const EncodedString& name) const = 0;
    virtual void clear_cache() = 0;

protected:
    CUL_Environment() = default;
    CUL_Environment(const CUL_Environment&) = default;
};

// The variables, owned; no cached array.
class Environment : public CUL_Environment {
public:
    Environment();
    Environment(const CUL_Environment& other);
    Environment(const Environment& other);
    ~Environment() override;

    Environment& operator=(const CUL_Environment& other) override;
    Environment& operator=(const Environment& other);
    using CUL_Environment::setVariable;
    CUL_EnvironmentVariable* setVariable(const EncodedString& name, const EncodedString& value) override;
    CUL_EnvironmentVariable* addVariable(const CUL_EnvironmentVariable& variable) override;
    CUL_EnvironmentVariable* addVariable(const EncodedString& name, const EncodedString& value) override;
    using CUL_Environment::removeVariable;
    void removeVariable(const EncodedString& name) override;
    const EncodedString& value(const EncodedString& name) const override;
    unsigned int count() const override { return variables_.count(); }
    List<CUL_EnvironmentVariable*>& variables(List<CUL_EnvironmentVariable*>& list) const override;
    int indexOf(const EncodedString& name) const override;
    void clear_cache() override {}

    // Drops the cache and every variable.
    void clear();

protected:
    void copyFrom(const CUL_Environment& other);

    List<CUL_EnvironmentVariable*> variables_;
};

// The Linux environment: loads environ and builds the envp array for execve.
class UNIX_Environment : public Environment {
public:
    UNIX_Environment();
    UNIX_Environment(const CUL_Environment& other);
    UNIX_Environment(const UNIX_Environment& other);
    ~UNIX_Environment() override;

    using Environment::operator=;
    UNIX_Environment& operator=(const UNIX_Environment& other);
    void loadProcessEnvironment() override;
    char** envp() override;
    void clear_cache() override;

private:
    char** envp_;
};

#endif
