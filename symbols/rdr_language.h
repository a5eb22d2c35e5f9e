// RDR_Language: the source language of a compiled unit, as the symbol reader
// reports it and the hosts choose evaluators and demanglers by it.
#ifndef SYMBOLS_RDR_LANGUAGE_H
#define SYMBOLS_RDR_LANGUAGE_H

enum RDR_Language : unsigned int {
    RDR_NoLanguage = 0,
    RDR_C = 1,
    RDR_CPlusPlus = 2,
    RDR_Quarl = 3,
    RDR_PLI = 4,
    RDR_Tolvar = 5,
    RDR_COBOL = 6,
    RDR_VenthAssembler = 7,
    RDR_Java = 10,
    RDR_Fortran = 11,
    // The engine's pseudo-language of register expressions.
    RDR_RegisterLanguage = 128
};

#endif
