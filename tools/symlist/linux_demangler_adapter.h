// LinuxDemanglerAdapter: lends the evaluator's Linux_Demangler to the
// symbol reader through the process's demangler list.
#ifndef TOOLS_SYMLIST_LINUX_DEMANGLER_ADAPTER_H
#define TOOLS_SYMLIST_LINUX_DEMANGLER_ADAPTER_H

#include "evaluator/linux_demangler.h"
#include "foundation/byte_string.h"
#include "foundation/demangler.h"

class LinuxDemanglerAdapter : public CUL_Demangler {
public:
    LinuxDemanglerAdapter() = default;
    ~LinuxDemanglerAdapter() override = default;

    int demangle(int, const char* name, ByteString& full, ByteString& base) override {
        demangler_.demangle_name(name, full, base);
        return 1;
    }
    int remangle(int, int, const char*, ByteString&, ByteString&, ByteString&) override { return 0; }
    int language() override { return 0; }

private:
    Linux_Demangler demangler_;  // owned
};

#endif
