// Test-only service tables: every entry set to one callback that answers 2,
// and the text encoding the adapters set.
#include "engine/language/lcci_expression_services.h"

namespace {

// Stands in for the expression services with tables that need nothing behind them. The first call
// of tables() builds both and fills them; later calls share that one object, which also keeps the
// encoding set through the services.
int notAvailable() { return 2; }

struct Tables {
    DBG2_SERVICE_FUNCTIONS v2;
    DBG_SERVICE_FUNCTIONS v1;
    int encoding = 0;
    Tables() {
        for (EvaluatorEntry& e : v2.entry) e = reinterpret_cast<EvaluatorEntry>(notAvailable);
        for (EvaluatorEntry& e : v1.entry) e = reinterpret_cast<EvaluatorEntry>(notAvailable);
    }
};

Tables& tables() {
    // Allocated once and not deleted, so table pointers handed out stay valid until the program
    // ends.
    static Tables* t = new Tables();
    return *t;
}

}  // namespace

LCCI_Expression_Services* LCCI_Expression_Services::instance() {
    static LCCI_Expression_Services* services = new LCCI_Expression_Services();
    return services;
}
DBG2_SERVICE_FUNCTIONS* LCCI_Expression_Services::version2_table() { return &tables().v2; }
DBG_SERVICE_FUNCTIONS* LCCI_Expression_Services::version1_table() { return &tables().v1; }
void LCCI_Expression_Services::set_text_encoding(int encoding) { tables().encoding = encoding; }
int LCCI_Expression_Services::text_encoding() const { return tables().encoding; }
