// DPLX_Breakpoint: a breakpoint as the user interface sees it (id, type,
// state and attribute words), resolved into low-level breakpoints of the
// language services whose notices it hears. Owned by its process's
// breakpoint collection.
#ifndef ENGINE_BREAKPOINTS_DPLX_BREAKPOINT_H
#define ENGINE_BREAKPOINTS_DPLX_BREAKPOINT_H

#include "engine/language/usl_breakpoint.h"
#include "engine/session/dplx_std_view.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/breakpoints/dplx_breakpoint_request.h"
#include "foundation/list.h"
#include "foundation/message.h"

class CUL_Condition;
class DPLX_Breakpoint_Manager;
class DPLX_Breakpoint_Specification;
class DPLX_Entry;
class DPLX_Module;
class DPLX_Part;
class Unsigned_Bits;

class DPLX_Breakpoint : public USL_Breakpoint_Listener {
public:
    // Who made the breakpoint.
    enum InstallationType : int {
        kRequest = 0,
        kAutoSetEntry = 1,
        kDate = 2,
        kKickerFirst = 3,
        kKickerLast = 5,
    };
    // State word.
    static constexpr unsigned short kDeleted = 0x8000;
    static constexpr unsigned short kNew = 0x4000;
    static constexpr unsigned short kEnabled = 0x1000;
    static constexpr unsigned short kChanged = 0x0800;
    // Attribute word.
    static constexpr unsigned short kDefer = 0x4000;
    static constexpr unsigned short kAutoSetEntryAttribute = 0x0400;

    // One low-level breakpoint made for this one and the part it lies in
    // (null for load and storage-change breakpoints).
    struct Installation {
        USL_Breakpoint* breakpoint;
        DPLX_Part* part;
    };

    DPLX_Breakpoint(const DPLX_Breakpoint&) = delete;
    DPLX_Breakpoint& operator=(const DPLX_Breakpoint&) = delete;
    // Forgets its installations' notices, removes them; without any it is
    // taken out of the collection. Owns the request record.
    virtual ~DPLX_Breakpoint();

    // Notices of the low-level breakpoints.
    void changed(USL_Breakpoint& breakpoint) override { breakpointDisabled(breakpoint); }
    void hit(USL_Breakpoint& breakpoint) override { breakpointHit(breakpoint); }
    void installed(USL_Breakpoint& breakpoint) override { breakpointInstalled(breakpoint); }
    void deleted(USL_Breakpoint& breakpoint) override { breakpointDeleted(breakpoint); }

    virtual void breakpointDisabled(USL_Breakpoint& breakpoint);
    virtual void breakpointHit(USL_Breakpoint& breakpoint);
    virtual void breakpointInstalled(USL_Breakpoint& breakpoint);
    // The last installation gone: reported deleted and destroyed.
    virtual void breakpointDeleted(USL_Breakpoint& breakpoint);
    // A breakpoint of the same kind made again from a copy of the request
    // record in collection, with this id when keepId is not 0; null when
    // it cannot be made there.
    virtual DPLX_Breakpoint* clone(DPLX_Breakpoint_Manager& collection, int keepId) = 0;
    virtual List<Std_View> viewPositions() const { return viewRecords_; }
    // The address of installation index; unchanged when it has none.
    virtual void installedAddress(Unsigned_Bits& address, unsigned index) const;
    // A module appeared: 1 when the breakpoint has nothing more to resolve.
    virtual int offerModule(DPLX_Module* module);
    virtual void viewsChanged(DPLX_Part* part, int kind);
    // The low-level breakpoint was planted.
    virtual void afterInstall(USL_Breakpoint& breakpoint);

    // 1 when the state changed (and the breakpoint is to be reported).
    int disable();
    int enable(CUL_Message& message);
    // Removes every installation; answers how many were storage watches.
    int removeInstallations();
    void addSpecialAction(int code, DSL_Absolute_Location* variable);
    bool ownsInstallation(const USL_Breakpoint* breakpoint) const;
    int firstInstallationDisabled() const;
    unsigned short reportedAttributes() const;
    void clearPending();
    // The text of installation index's location; empty when unknown.
    virtual EncodedString installationText(unsigned index) const;
    // The storage watch's byte count of the first installation, else 0.
    unsigned firstWatchLength() const;

    unsigned id() const { return id_; }
    unsigned short state() const { return state_; }
    void setState(unsigned short state) { state_ = state; }
    unsigned short type() const { return type_; }
    unsigned short attributes() const { return attributes_; }
    bool isEnabled() const { return (state_ & kEnabled) != 0; }
    int installationType() const { return installationType_; }
    int returnCode() const { return returnCode_; }
    const CUL_Message& message() const { return message_; }
    int pendingChange() const { return pendingChange_; }
    const DPLX_Breakpoint_Specification& request() const { return *request_; }
    DPLX_Breakpoint_Manager& manager() const { return *manager_; }
    const List<Installation>& installations() const { return installations_; }
    DPLX_Entry* chosenEntry() const { return chosenEntry_; }
    DPLX_Part* installedPart() const { return installedPart_; }
    const List<DPLX_Special_Action>& specialActions() const { return specialActions_; }
    void clearSpecialActions() { specialActions_.removeAll(); }

protected:
    // Takes the record over. State 0x4800 and one view record holding only
    // the record's thread id; a kind adds its type and 0x1000 when asked
    // enabled.
    DPLX_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id, DPLX_Breakpoint_Manager& collection,
                    CUL_Condition* kickerCondition);
    // Kind made again from a copy of this one's record, in collection (the
    // body of every kind's clone); null when the kind could not be made and
    // a request would not keep it.
    template <class Kind>
    DPLX_Breakpoint* cloneAs(DPLX_Breakpoint_Manager& collection, int keepId) const;
    // Return codes with which a request still keeps the breakpoint.
    static bool isKept(int returnCode) { return returnCode == 0 || returnCode == 323 || returnCode == 328; }
    // Keeps the low-level breakpoint as an installation and listens to it.
    void addInstallation(USL_Breakpoint* breakpoint, DPLX_Part* part);
    void markChanged() { state_ |= kChanged; }

    DPLX_Breakpoint_Specification* request_;
    DPLX_Breakpoint_Manager* manager_;
    List<Installation> installations_;
    CUL_Condition* kickerCondition_;
    DPLX_Entry* chosenEntry_ = nullptr;
    DPLX_Part* installedPart_ = nullptr;
    List<DPLX_Special_Action> specialActions_;
    CUL_Message message_;
    List<Std_View> viewRecords_;
    int installationType_ = kRequest;
    int returnCode_ = 0;
    int pendingChange_ = 0;
    unsigned id_;
    unsigned short state_ = kNew | kChanged;
    unsigned short type_ = 0;
    unsigned short attributes_ = 0;
};

template <class Kind>
DPLX_Breakpoint* DPLX_Breakpoint::cloneAs(DPLX_Breakpoint_Manager& collection, int keepId) const {
    const unsigned id = keepId != 0 ? id_ : collection.allocate();
    DPLX_Breakpoint* made = new Kind(new DPLX_Breakpoint_Specification(*request_), id, collection);
    if (isKept(made->returnCode())) return made;
    delete made;
    if (keepId == 0) collection.release(id);
    return nullptr;
}

#endif
