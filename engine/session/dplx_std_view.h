// Std_View: one debuggee location's position in every view of its part;
// DPLX_View_Position: one location's position in the view that shows it.
// 0 means none.
#ifndef ENGINE_SESSION_DPLX_STD_VIEW_H
#define ENGINE_SESSION_DPLX_STD_VIEW_H

struct Std_View {
    unsigned du = 0;
    unsigned partId = 0;
    unsigned moduleId = 0;
    unsigned fileNumber = 0;
    unsigned sourceLine = 0;
    unsigned disassemblyLine = 0;
    unsigned mixedLine = 0;
};

struct DPLX_View_Position {
    unsigned view = 0;
    unsigned partId = 0;
    unsigned fileNumber = 0;
    unsigned line = 0;
};

#endif
