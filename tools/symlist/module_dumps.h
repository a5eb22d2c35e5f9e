// The dumps that describe a module as a whole: module summary, sections,
// compiled units, the link-symbol tables and the data-symbol listings.
#ifndef TOOLS_SYMLIST_MODULE_DUMPS_H
#define TOOLS_SYMLIST_MODULE_DUMPS_H

class RDR_Module;

namespace symlist {

void dumpModule(const RDR_Module& module);
void dumpSections(const RDR_Module& module);
void dumpCompiledUnits(const RDR_Module& module);
void dumpPublicSymbols(const RDR_Module& module);
void dumpGlobalVariables(const RDR_Module& module);
void dumpExportSymbols(const RDR_Module& module);
void dumpFunctionEntries(const RDR_Module& module);
// global 1: the global data-symbol tree, 0: the exported one.
void dumpDataSymbols(const RDR_Module& module, int global);

}  // namespace symlist

#endif
