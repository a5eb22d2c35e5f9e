/*
 * Answers requests for modules by file name from a list of modules made earlier, and makes and
 * lists a new one on a miss. A request runs from module(), which resolves the name along the
 * search path, to fully_qualified_module(), which tries find() and match() and then calls
 * qualified_module() and cache(). The list holds bare pointers under listLock_, so a module has to
 * leave it through uncache() before it is deleted.
 */
#include "symbols/module_reader.h"

#include "foundation/cul_api.h"
#include "foundation/debugger_settings.h"
#include "foundation/file_system.h"
#include "symbols/irdr_event_dispatcher.h"
#include "symbols/irdr_module.h"
#include "symbols/linux_module.h"

IRDR_Module_Reader::IRDR_Module_Reader(const EncodedString& searchPath) : searchPath_(searchPath) {}

IRDR_Module_Reader* IRDR_Module_Reader::instance() {
    static LINUX_ModuleReader* const reader = new LINUX_ModuleReader;
    return reader;
}

unsigned IRDR_Module_Reader::cachedCount() const {
    CUL_Section_Hold lock(listLock_);
    return modules_.count();
}

IRDR_Module* IRDR_Module_Reader::module(const CUL_File_Name& name, int fd) const {
    CUL_File_Name found;
    CUL_File_System::instance()->find_file(found, name, searchPath_);
    // A failed search is no error here: the request goes on with the name as given.
    if (found.text().length() == 0) found = name;
    return fully_qualified_module(found, fd);
}

IRDR_Module* IRDR_Module_Reader::fully_qualified_module(const CUL_File_Name& name, int fd) const {
    IRDR_Module* made = nullptr;
    {
        // Lookup and caching in one step, so that two threads asking for
        // the same file get one module.
        CUL_Section_Hold lock(listLock_);
        // find() and cache() take listLock_ again while it is held here, so the lock must let its
        // owner thread enter repeatedly.
        IRDR_Module* cached = find(name, fd);
        if (cached != nullptr) return cached;
        made = qualified_module(name, fd);
        const_cast<IRDR_Module_Reader*>(this)->cache(made);
    }
    if (made != nullptr && DebuggerSettings::instance()->number(DebuggerSettings::kBACKGROUND_READ) != 0)
        IRDR_Event_Dispatcher::instance()->post(*new IRDR_Build_Module_Info_Event(made), 1);
    return made;
}

void IRDR_Module_Reader::cache(IRDR_Module* module) {
    if (module == nullptr) return;
    CUL_Section_Hold lock(listLock_);
    modules_.append(module);
}

void IRDR_Module_Reader::uncache(IRDR_Module* module) {
    CUL_Section_Hold lock(listLock_);
    // findItem() counts from 1 and gives 0 for an absent module, so the first element comes back
    // as 1 and is removed at index 0.
    const unsigned index = modules_.findItem(module);
    if (index != 0) modules_.remove(index - 1);
}

IRDR_Module* IRDR_Module_Reader::find(const CUL_File_Name& name, int fd) const {
    CUL_Section_Hold lock(listLock_);
    // With matches at 0 and 2, the one at 2 wins. Counting i from count() down to 1 keeps the
    // unsigned index from wrapping below zero.
    for (unsigned i = modules_.count(); i > 0; --i) {
        IRDR_Module* module = modules_[i - 1];
        if (match(*module, name, fd)) {
            if (fd != -1) CUL_Api::close(fd);
            return module;
        }
    }
    return nullptr;
}

// The module's name is fixed once it is made, so it is read without the
// module's mutex: taking that under the list lock would invert the order of
// uncache(), which holds the module's mutex and then takes the list lock.
bool IRDR_Module_Reader::match(const IRDR_Module& module, const CUL_File_Name& name, int) const {
    return name == module.__name();
}

namespace {

EncodedString libraryPath() {
    EncodedString value;
    if (CUL_Api::getenv(EncodedString("LD_LIBRARY_PATH", EncodedString::kUTF8), value) != 0) return EncodedString();
    return value;
}

}  // namespace

LINUX_ModuleReader::LINUX_ModuleReader() : IRDR_Module_Reader(libraryPath()) {}

IRDR_Module* LINUX_ModuleReader::module(const CUL_File_Name& name, int fd) const {
    CUL_File_Name found;
    CUL_File_System::instance()->find_file(found, name, searchPath_);
    if (found.text().length() != 0) {
        // Carried over so that the request still names the member and not just the archive that
        // was found.
        const EncodedString member = name.member();
        if (member.length() != 0) found.change_member(member);
    } else {
        found = name;
    }
    return fully_qualified_module(found, fd);
}

IRDR_Module* LINUX_ModuleReader::qualified_module(const CUL_File_Name& name, int fd) const {
    return new LINUX_Module(name, fd);
}

bool LINUX_ModuleReader::match(const IRDR_Module& module, const CUL_File_Name& name, int fd) const {
    return IRDR_Module_Reader::match(module, name, fd);
}
