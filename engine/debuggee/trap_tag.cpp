#include "engine/debuggee/trap_tag.h"

TrapTag::~TrapTag() {
    for (unsigned i = entries_.count(); i-- > 0;) delete entries_[i];
}
