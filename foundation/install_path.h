// InstallPath: where the system is installed: the running program's
// directory less a final "bin"; empty when the program lies elsewhere.
#ifndef FOUNDATION_INSTALL_PATH_H
#define FOUNDATION_INSTALL_PATH_H

#include "foundation/encoded_string.h"

class InstallPath {
public:
    // The process-wide LINUX_Installpath, made on first use and never
    // destroyed.
    static InstallPath* instance();

    virtual const EncodedString& path() const = 0;
    virtual ~InstallPath();
};

class UNIX_Installpath : public InstallPath {
public:
    const EncodedString& path() const override { return location_; }

    // Turns the path of a program into its install location in place; false
    // when the program does not lie in a directory named "bin".
    static bool installLocation(EncodedString& path);

protected:
    EncodedString location_;
};

class LINUX_Installpath : public UNIX_Installpath {
public:
    // From /proc/<pid>/exe.
    LINUX_Installpath();
};

#endif
