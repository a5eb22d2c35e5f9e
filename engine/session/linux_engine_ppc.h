// LINUX_EnginePPC: the engine object for Linux on PowerPC: its capability
// words, subtype and detail columns.
#ifndef ENGINE_SESSION_LINUX_ENGINE_PPC_H
#define ENGINE_SESSION_LINUX_ENGINE_PPC_H

#include "engine/session/dplx_engine.h"

class LINUX_EnginePPC : public DPLX_Engine {
public:
    // The subtype is 6 (64-bit) when ppc64Marker exists, else 5.
    explicit LINUX_EnginePPC(const char* ppc64Marker = "/proc/ppc64");
    ~LINUX_EnginePPC() override;

    void buildExceptionList() override;
    int processDetailColumnCount() override;
    const ProcessDetailColumn* processDetailColumns() override;
    int stackDetailColumnCount() override;
    const StackDetailColumn* stackDetailColumns() override;
    bool storageContentStyleSupported(unsigned style) override;
    virtual int reserved31();
};

#endif
