/*
 * Gives the virtual destructor of CUL_Event its one out-of-line definition.
 */
#include "foundation/event.h"

CUL_Event::~CUL_Event() = default;
