// LCCI_Expression_Services: the callback tables the engine hands to an
// evaluator plug-in, and the text encoding of the plug-in being called.
#ifndef ENGINE_LANGUAGE_LCCI_EXPRESSION_SERVICES_H
#define ENGINE_LANGUAGE_LCCI_EXPRESSION_SERVICES_H

#include "engine/language/evaluator_plugin_types.h"

// Weak while the callbacks are not part of the engine: a program without
// them binds no evaluator (available() is false).
#define VXR_SERVICES_LATER __attribute__((weak))

class LCCI_Expression_Services {
public:
    // The services, made on first use and never destroyed.
    VXR_SERVICES_LATER static LCCI_Expression_Services* instance();
    static bool available() { return &LCCI_Expression_Services::instance != nullptr; }

    VXR_SERVICES_LATER DBG2_SERVICE_FUNCTIONS* version2_table();
    VXR_SERVICES_LATER DBG_SERVICE_FUNCTIONS* version1_table();

    // 0 native code page, 1 UTF-8: how names from the plug-in are read.
    VXR_SERVICES_LATER void set_text_encoding(int encoding);
    VXR_SERVICES_LATER int text_encoding() const;
};

#endif
