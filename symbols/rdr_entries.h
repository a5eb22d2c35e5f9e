// The entries of the symbol reader plug-in, as its main hands them out.
#ifndef SYMBOLS_RDR_ENTRIES_H
#define SYMBOLS_RDR_ENTRIES_H

#include "foundation/demangler.h"
#include "foundation/list.h"
#include "symbols/rdr_event_dispatcher.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_type_index.h"

class TraceImplementation;

// "RDR_Module3", "RDR_FQModule3"
using RDR_Module3_Entry = RDR_Module_Reference (*)(const CUL_File_Name&, int);
// "RDR_Module1", "RDR_FQModule1"
using RDR_Module1_Entry = RDR_Module_Reference (*)(const CUL_File_Name&);
// "RDR_SearchPath"
using RDR_SearchPath_Entry = const EncodedString& (*)();
// "RDR_Event_Dispatcher_Instance"
using RDR_Event_Dispatcher_Entry = RDR_Event_Dispatcher* (*)();
// "RDR_TypeSize"
using RDR_TypeSize_Entry = unsigned int (*)(const _TYPE_INDEX&);
// "RDR_SetTrace": the host's trace for the reader's code; answers the
// reader's trace from then on.
using RDR_SetTrace_Entry = TraceImplementation* (*)(TraceImplementation*);
// "RDR_SetDemanglers": the reader copies the host's demangler list.
using RDR_SetDemanglers_Entry = void (*)(List<CUL_Demangler*>*);

#endif
