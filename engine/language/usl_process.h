// USL_Process: the language services' view of one debuggee process, which
// owns the modules of its loaded files.
#ifndef ENGINE_LANGUAGE_USL_PROCESS_H
#define ENGINE_LANGUAGE_USL_PROCESS_H

class USL_Process;

#endif
