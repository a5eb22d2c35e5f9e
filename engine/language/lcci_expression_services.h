// LCCI_Expression_Services: the callback tables the engine hands to an
// evaluator plug-in, and the text encoding of the plug-in being called.
#ifndef ENGINE_LANGUAGE_LCCI_EXPRESSION_SERVICES_H
#define ENGINE_LANGUAGE_LCCI_EXPRESSION_SERVICES_H

#include "engine/language/evaluator_plugin_types.h"

class LCCI_Expression_Services {
public:
    // The services, made on first use and never destroyed.
    static LCCI_Expression_Services* instance();

    DBG2_SERVICE_FUNCTIONS* version2_table();
    DBG_SERVICE_FUNCTIONS* version1_table();

    // 0 native code page, 1 UTF-8: how names from the plug-in are read.
    void set_text_encoding(int encoding);
    int text_encoding() const;
};

#endif
