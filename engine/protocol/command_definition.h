// Command definitions: the name, code, level range and async flags of one
// protocol command, and the construction of its command object.
#ifndef ENGINE_PROTOCOL_COMMAND_DEFINITION_H
#define ENGINE_PROTOCOL_COMMAND_DEFINITION_H

#include "engine/protocol/protocol_level.h"
#include "engine/protocol/request.h"

class DPLX_Command::DefineRequestBase {
public:
    static constexpr unsigned kAnyLevel[2] = {0, 0xFFFFFFFFu};

    DefineRequestBase(const char* name, int code, const unsigned levels[2], unsigned flags, int mode);
    DefineRequestBase(const char* name, int code, unsigned flags, int mode);
    DefineRequestBase(const DefineRequestBase&) = delete;
    DefineRequestBase& operator=(const DefineRequestBase&) = delete;
    virtual ~DefineRequestBase();

    // Answers the request as Invalid: the command does not exist at this
    // level. The caller owns the result.
    virtual DPLX_Command* construct(DPLX_Command_String& request, DPLX_Session& session) const;

    // Within the construction range, compared unsigned.
    bool existsAtLevel(unsigned level) const { return minimumLevel <= level && level <= maximumLevel; }

    const char* name;
    unsigned minimumLevel;
    unsigned maximumLevel;
    unsigned flags;  // 0: may run while an asynchronous command is outstanding
    unsigned char code;
    int mode;  // the mode of the command object

protected:
    static void traceConstructing(const char* name);
    static void traceNoReply(const char* name);
};

// The definition of command class T.
template <typename T>
class DPLX_Command::DefineRequest : public DPLX_Command::DefineRequestBase {
public:
    using DefineRequestBase::DefineRequestBase;

    DPLX_Command* construct(DPLX_Command_String& request, DPLX_Session& session) const override {
        if (!existsAtLevel(protocolLevel)) return DefineRequestBase::construct(request, session);
        traceConstructing(name);
        return new T(request, session);
    }
};

// The halt request's definition: at levels up to 308 the command does its
// work but gets no reply.
template <typename T>
class DPLX_Command::DefineHalt : public DPLX_Command::DefineRequest<T> {
public:
    using DPLX_Command::DefineRequest<T>::DefineRequest;

    DPLX_Command* construct(DPLX_Command_String& request, DPLX_Session& session) const override {
        DPLX_Command* command = DPLX_Command::DefineRequest<T>::construct(request, session);
        if (signedProtocolLevel() > 308) return command;
        DPLX_Command::DefineRequestBase::traceNoReply(this->name);
        delete command;
        return nullptr;
    }
};

#endif
