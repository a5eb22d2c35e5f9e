// Std_View: one debuggee location's position in every view of its part (the
// protocol's location views); DPLX_View_Position: one location's position in
// the view that shows it. 0 means none.
#ifndef ENGINE_SESSION_DPLX_STD_VIEW_H
#define ENGINE_SESSION_DPLX_STD_VIEW_H

#include "engine/protocol/dplx_command_string.h"

using Std_View = DPLX_LocationViews;

struct DPLX_View_Position {
    unsigned view = 0;
    unsigned partId = 0;
    unsigned fileNumber = 0;
    unsigned line = 0;
};

#endif
