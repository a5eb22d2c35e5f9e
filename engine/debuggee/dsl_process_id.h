// DSL_Process_ID: the description of a process: its number, its parent's
// number and its program, as texts, and two further texts left empty here.
#ifndef ENGINE_DEBUGGEE_DSL_PROCESS_ID_H
#define ENGINE_DEBUGGEE_DSL_PROCESS_ID_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class DSL_Process_ID {
public:
    DSL_Process_ID(const EncodedString& pid, const EncodedString& parentPid, const FileName& program,
                   const EncodedString& fourth = EncodedString(), const EncodedString& fifth = EncodedString())
        : pid_(pid), parentPid_(parentPid), program_(program), fourth_(fourth), fifth_(fifth) {}
    virtual ~DSL_Process_ID() = default;

    const EncodedString& pid() const { return pid_; }
    const EncodedString& parent_pid() const { return parentPid_; }
    const FileName& program() const { return program_; }
    const EncodedString& fourth() const { return fourth_; }
    const EncodedString& fifth() const { return fifth_; }

private:
    EncodedString pid_;
    EncodedString parentPid_;
    FileName program_;
    EncodedString fourth_;
    EncodedString fifth_;
};

#endif
