// DPLX_RunToLoadHandler: waits for the module of a -qrunTo function that was
// not loaded at the start, plants the run-to breakpoint when it comes and
// goes away.
#ifndef ENGINE_SESSION_DPLX_RUN_TO_LOAD_HANDLER_H
#define ENGINE_SESSION_DPLX_RUN_TO_LOAD_HANDLER_H

#include "engine/language/usl_process.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class DPLX_Process;
class USL_Function_Entry;
class USL_Module;

class DPLX_RunToLoadHandler final : public USL_Process_Handler {
public:
    // Registers with the language services' process (which replays the
    // modules loaded so far); the handler deletes itself once it planted
    // the breakpoint or the process went.
    static void make(DPLX_Process& process, const FileName& module, const EncodedString& function,
                     const EncodedString& parameters);

    // The last function of the module's units with debug information, last
    // unit first, whose name before its first "(" is function; when both
    // parameter texts are there they must be equal. Null for none.
    static USL_Function_Entry* findFunction(USL_Module& module, const EncodedString& function,
                                            const EncodedString& parameters);
    // Whether a module of that file name is the one named (a name without a
    // directory also matches by base name).
    static bool isNamedModule(const FileName& name, const FileName& wanted);

    void module_loaded(USL_Module& module, DSL_Loaded_Module& copy) override;
    void process_completed() override { finish(); }
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason) override { finish(); }

private:
    DPLX_RunToLoadHandler(DPLX_Process& process, const FileName& module, const EncodedString& function,
                          const EncodedString& parameters);
    ~DPLX_RunToLoadHandler();
    // Unregisters and deletes the handler, at once or, while it registers,
    // when that is done.
    void finish();

    FileName module_;
    EncodedString function_;
    EncodedString parameters_;
    DPLX_Process* process_;
    bool registering_ = false;
    bool done_ = false;
};

#endif
