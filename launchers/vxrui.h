// Vxrui: the user-interface launcher vxrui. It reads vxrui.cfg from the
// install directory's bin, finds the platform launcher eclipse and the Java
// runtime's javaw, hands the debugger options on as the engine's future
// command line and waits until the user interface has ended.
#ifndef LAUNCHERS_VXRUI_H
#define LAUNCHERS_VXRUI_H

#include <vector>

#include "daemon/common/debugger_application.h"
#include "daemon/common/spawned_process.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"
#include "launchers/properties.h"
#include "symbols/file_access.h"

class Vxrui : public DebuggerApplication {
public:
    // The whole start-up; a failure is printed and recorded, never thrown.
    Vxrui(int argc, char** argv);
    ~Vxrui() override;

    // 1 after a failure, else 0 (whatever the user interface returned).
    int run() override;

    // The value of a key with every "platform:/base" replaced by the
    // install directory.
    void loadProperty(const EncodedString& key, EncodedString& value);
    // Starts the platform launcher; throws StdException when it cannot.
    SpawnedProcess execUserInterface() const;

    // What the start-up found.
    const List<EncodedString*>& engineOptions() const { return engineOptions_; }
    const List<EncodedString*>& userInterfaceOptions() const { return uiOptions_; }
    bool failed() const { return failed_ != 0; }

private:
    // Looks the file's base name up in the directories in order (never the
    // working directory unless listed); 0 when found, and the file's name
    // is then the full path.
    static int find(CUL_File& file, const char* baseName, const std::vector<EncodedString>& directories);
    static EncodedString joined(const std::vector<EncodedString>& directories);

    CUL_File configurationFile_;
    Properties properties_;
    EncodedString installDirectory_;
    FileName eclipseRoot_;
    CUL_File eclipse_;
    FileName jvmRoot_;
    CUL_File jvm_;
    EncodedString jvmArgs_;
    FileName enginePath_;
    FileName workspace_;
    List<EncodedString*> engineOptions_;  // owned
    List<EncodedString*> uiOptions_;      // owned
    unsigned helpRequested_;
    unsigned failed_;
    unsigned quiet_;
};

#endif
