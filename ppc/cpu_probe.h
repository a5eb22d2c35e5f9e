// PowerPCproctype: what the machine the plug-in runs on offers: the processor
// generation from the "cpu" line of /proc/cpuinfo and the optional registers
// found by executing probe instructions.
#ifndef PPC_CPU_PROBE_H
#define PPC_CPU_PROBE_H

class PowerPCproctype {
public:
    // Bits of the register-availability word.
    enum AvailableRegister : unsigned {
        kMQ = 2,      // the MQ register
        kVector = 4,  // the vector registers, VRSAVE and VSCR
    };

    // The processor generation, 1 to 4, or 0 when /proc/cpuinfo names none of
    // them; a generation once found is kept, 0 is asked again next time.
    static int type();
    // The same with another file in place of /proc/cpuinfo (same cache).
    static int type(const char* cpuinfoPath);
    // The generation a cpuinfo file names, without the cache.
    static int readGeneration(const char* cpuinfoPath);

    // The register-availability word, probed on the first call. The probes
    // exist only in PowerPC builds; elsewhere the word is 0.
    static unsigned getAvailableRegs();

    // Calls the machine code at code as a function without arguments.
    static void call(const unsigned int* code);
    // SIGILL handler of the probes: jumps back into the probe that faulted.
    static void sigILLhandler(int);

private:
    static void probeAvailableRegs();
};

#endif
