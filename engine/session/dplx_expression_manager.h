// DPLX_Expression_Manager: the monitored expressions of one debuggee
// process: made for the expression requests, re-evaluated at every stop,
// deferred and activated with their modules and units, copied into a forked
// child; also turns address texts and expressions into addresses.
#ifndef ENGINE_SESSION_DPLX_EXPRESSION_MANAGER_H
#define ENGINE_SESSION_DPLX_EXPRESSION_MANAGER_H

#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/encoded_string.h"
#include "foundation/id_list.h"
#include "foundation/list.h"
#include "foundation/message.h"

class DPLX_DU;
class DPLX_Expression;
class DPLX_ExpressionBase;
class DPLX_ExpressionSpecial;
class DPLX_Module;
class DPLX_Process;
class DPLX_Storage_Manager;
class LCC_Expression;
class LCC_Expression_Node;

class DPLX_Expression_Manager {
public:
    // Request flags of createExpression.
    static constexpr unsigned char kCreateEnabled = 0x80;
    static constexpr unsigned char kMayDefer = 0x40;
    // Catalog "Invalid expression.".
    static constexpr int kInvalidExpression = 39;

    // The context and entry of a storage monitor that an address evaluation
    // uses and updates.
    struct MonitorPlace {
        Std_Context* context;
        unsigned* entryId;
    };

    explicit DPLX_Expression_Manager(DPLX_Process& process);
    DPLX_Expression_Manager(const DPLX_Expression_Manager&) = delete;
    DPLX_Expression_Manager& operator=(const DPLX_Expression_Manager&) = delete;
    ~DPLX_Expression_Manager();

    // A user expression; deferred (flag 0x40) when its module or unit is not
    // there. rc as the protocol's reply codes.
    int createExpression(unsigned char flags, unsigned short type, Std_Context& context, unsigned duId,
                         const EncodedString& text, const EncodedString& moduleName, const EncodedString& partName,
                         const EncodedString& fileName, unsigned& entryId, CUL_Message& message,
                         DPLX_ExpressionBase*& out);
    // An address-only monitor of a global; null when it has no address.
    DPLX_ExpressionSpecial* addSpecialExpression(unsigned short type, Std_Context& context, unsigned duId,
                                                 const EncodedString& text);
    // Adds and reports a new monitor.
    void add(DPLX_ExpressionBase* expression, bool deferred);
    // A new evaluation context for a deferred or copied monitor.
    int activate_expression(DPLX_ExpressionBase* expression, CUL_Message& message);
    // Program monitors, then the units' local-variable monitors.
    DPLX_ExpressionBase* findExpression(unsigned id) const;
    // Reported deleted (and destroyed by the packet); 130 when unknown.
    int freeExpression(unsigned id);
    void reportChange(DPLX_ExpressionBase* expression);
    // Assigns a value, then refreshes every monitor.
    int modifyValue(LCC_Expression_Node& node, const EncodedString& text, CUL_Message& message);
    // Re-evaluates every monitor, then refreshes the storage monitors.
    void updateAll();

    // An address as hexadecimal digits, or a decimal number as typed. Mode
    // 0 storage, 1 an item's address, 2 an address or a pointer's value.
    int evaluateAddress(EncodedString& text, const EncodedString& source, Std_Context& context, LCC_Expression*& lcc,
                        DPLX_DU* du, CUL_Message& message, int mode);
    // Mode 0 with a storage monitor's context and entry, which it updates.
    int evaluateStorageAddress(EncodedString& text, const EncodedString& source, MonitorPlace place,
                               LCC_Expression*& lcc, DPLX_DU* du, CUL_Message& message);
    // The address of an evaluated expression as text: 0, or 315 (emptied).
    int addressText(EncodedString& text, LCC_Expression& lcc, DPLX_DU* du, int mode);
    // The evaluation context and language-services expression of a text.
    LCC_Expression* makeContext(int& rc, Std_Context& context, unsigned duId, const EncodedString& text,
                                unsigned& entryId, CUL_Message& message, MonitorPlace* place);

    void moduleLoaded(DPLX_Module* module);
    void moduleRemoved(DPLX_Module* module);
    void duCreated(DPLX_DU* du);
    void duRemoved(DPLX_DU* du);
    // Copies the parent's monitors of the forking unit into this child.
    void copyFrom(DPLX_DU* newDU, DPLX_DU* oldDU, DPLX_Expression_Manager& other);

    void addStorageMonitor(DPLX_Storage_Manager* monitor);
    void removeStorageMonitor(DPLX_Storage_Manager* monitor);
    // A unit with register, stack or local-variable monitors.
    void addMonitoredDU(DPLX_DU* du);
    void removeMonitoredDU(DPLX_DU* du);

    IdList& ids() { return ids_; }
    const List<DPLX_ExpressionBase*>& expressions() const { return expressions_; }
    const List<DPLX_DU*>& monitoredDUs() const { return monitoredDUs_; }
    const List<DPLX_Storage_Manager*>& storageMonitors() const { return storageMonitors_; }
    unsigned deferralCount() const { return deferralCount_; }

private:
    int createEvaluated(unsigned char flags, unsigned short type, Std_Context& context, unsigned duId,
                        const EncodedString& text, unsigned& entryId, CUL_Message& message,
                        DPLX_ExpressionBase*& out);
    // The unit of the id, else the current one (with the trace when asked).
    DPLX_DU* unitFor(unsigned duId, const EncodedString* text) const;
    DPLX_Module* moduleNamed(const EncodedString& name) const;
    // Step 1 of an address: a number as typed, else an expression.
    int parseAddress(EncodedString& text, const EncodedString& source, Std_Context& context, MonitorPlace* place,
                     LCC_Expression*& lcc, DPLX_DU* du, CUL_Message& message);
    void setHasMonitors();

    IdList ids_;
    unsigned deferralCount_ = 0;
    List<DPLX_ExpressionBase*> expressions_;
    List<DPLX_DU*> monitoredDUs_;
    DPLX_Process* process_;
    List<DPLX_Storage_Manager*> storageMonitors_;
};

#endif
