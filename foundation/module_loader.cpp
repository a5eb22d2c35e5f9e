// Loading of plug-in modules by the file system.
#include <dlfcn.h>

#include "foundation/file_system.h"
#include "foundation/install_path.h"
#include "foundation/trace.h"

namespace {

EncodedString literal(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

const char* bytes(const ByteString& b) {
    return reinterpret_cast<const char*>(static_cast<const unsigned char*>(b));
}

// The named local keeps the converted bytes alive until dlopen() returns, since bytes() only hands
// out a pointer into them.
void* load(const EncodedString& path) {
    const ByteString native = path.convertToNative();
    void* handle = dlopen(bytes(native), RTLD_NOW);
    if (handle == nullptr) {
        // dlerror() clears its message as it returns it, so it is called once and the result kept.
        const char* reason = dlerror();
        traceCUL(__FILE__, __LINE__, "Module = %s failed to load.  Reason = %s",
                 static_cast<const char*>(path), reason != nullptr ? reason : "<none>");
    }
    return handle;
}

}  // namespace

void* UNIX_File_System::get_quen_module(const CUL_File_Name& name) const {
    CUL_File_Name module = name;
    module.change_extension(literal(".so"));
    // Held through the load as well, so two threads that ask for the same module cannot both load
    // and record it.
    std::lock_guard<std::mutex> hold(modulesLock_);
    for (unsigned i = moduleNames_.count(); i-- > 0;)
        if (*moduleNames_[i] == module) return moduleHandles_[i];

    EncodedString path = InstallPath::instance()->path();
    path += literal("/bin/");
    path += module.text();
    const EncodedString* loaded = &path;
    // The installed copy goes first. A failure of both tries is not recorded, so the next call
    // searches again.
    void* handle = load(path);
    if (handle == nullptr) {
        // The dynamic loader's own search.
        loaded = &module.text();
        handle = load(module.text());
    }
    if (handle != nullptr) {
        traceCUL(__FILE__, __LINE__, "File %s loaded", static_cast<const char*>(*loaded));
        // The two lists are parallel: index i must mean the same module in both, so they grow
        // together.
        moduleHandles_.append(handle);
        moduleNames_.append(new CUL_File_Name(module));
    }
    return handle;
}

void* UNIX_File_System::get_procedure_entry(void* handle, const EncodedString& name) const {
    // dlsym() on Linux takes a null handle as RTLD_DEFAULT and searches the whole process, where
    // "main" could be the program's own.
    if (handle == nullptr) return nullptr;
    return dlsym(handle, name);
}
