// DPLX_Entry: one function (or further entry point) of a part as the
// protocol names it: an id, its names, its debuggee locations and its
// position in the part's views. Functions of one name at other addresses
// hang on it as duplicates that share its id.
#ifndef ENGINE_SESSION_DPLX_ENTRY_H
#define ENGINE_SESSION_DPLX_ENTRY_H

#include "engine/session/dplx_std_view.h"
#include "foundation/encoded_string.h"

class CUL_Relocatable_Location;
class DPLX_Part;
class DSL_Absolute_Location;
class USL_Function_Entry;

class DPLX_Entry {
public:
    DPLX_Entry(unsigned id, USL_Function_Entry* function, DPLX_Part* part);
    ~DPLX_Entry();
    DPLX_Entry(const DPLX_Entry&) = delete;
    DPLX_Entry& operator=(const DPLX_Entry&) = delete;

    // 1 when other is a function of this one's names (the reader's stored
    // names, compared as references); it then joins the duplicates.
    int addDuplicateEntry(USL_Function_Entry& other);

    // The entry point in the debuggee; null while the module's copy places
    // it nowhere. Owned.
    DSL_Absolute_Location* functionEntry();
    // After the prolog, else a copy of the entry point. Owned.
    DSL_Absolute_Location* location();
    const Std_View& context();
    int contains(const CUL_Relocatable_Location& location);
    int containsLocation(const DSL_Absolute_Location& location);
    // Forgets the debuggee locations and the view position (a reload).
    void resetLocations();

    EncodedString linkName() const;
    EncodedString qualifiedName() const;
    EncodedString baseName() const;

    unsigned id() const { return id_; }
    DPLX_Part* part() const { return part_; }
    USL_Function_Entry* usl() const { return functionEntry_; }
    DPLX_Entry* nextDuplicate() const { return nextDuplicate_; }

private:
    EncodedString nameOf(const char* text) const;

    DPLX_Part* part_;
    USL_Function_Entry* functionEntry_;
    DSL_Absolute_Location* entryLocation_ = nullptr;
    DSL_Absolute_Location* bodyLocation_ = nullptr;
    DPLX_Entry* nextDuplicate_ = nullptr;
    Std_View context_;
    unsigned id_;
};

#endif
