// DebugType: the data types the engine shows values by, the representations
// each offers, the user's default per data type and the class filter.
#ifndef EVALUATOR_RESULTS_DEBUG_TYPE_H
#define EVALUATOR_RESULTS_DEBUG_TYPE_H

#include <cstdint>

#include "evaluator/services/svc.h"

// Representation numbers.
enum DebugRep : unsigned {
    kRepHexadecimal = 1,
    kRepDecimal = 2,
    kRepOctal = 3,
    kRepBinary = 4,
    kRepCharacter = 5,
    kRepString = 6,
    kRepEnumerated = 7,
    kRepFloatingPoint = 8,
    kRepHexPointer = 9,
    kRepDecimalPointer = 10,
    kRepArray = 11,
    kRepNoFiltering = 12,
    kRepNoBaseClasses = 13,
    kRepNoClassMembers = 14,
    kRepNoClasses = 15,
    kRepClassName = 16,
    kRepBoolean = 17,
    kRepLogical = 18,
    kRepPointerAndValue = 19,
};

// Data type numbers.
enum DebugDataType : unsigned {
    kTypeNone = 0,
    kTypeCharacter = 1,
    kTypeFloat = 2,
    kTypeInteger = 3,
    kTypePointer = 4,
    kTypePointerToChar = 5,
    kTypeArray = 6,
    kTypeArrayOfChar = 7,
    kTypeClass = 15,
    kTypeBoolean = 18,
    kTypeWchar = 19,
    kTypePointerToWchar = 20,
    kTypeArrayOfWchar = 21,
    kTypePointerToVoid = 22,
    kTypeLast = 22,
};

class DebugType {
public:
    enum ClassFilter : std::uint32_t { noBaseClasses = 0x8000, noClassMembers = 0x4000 };

    static DebugType& instance();

    // 50; C++ (language 2) gets all 13 types, C the first 11.
    UBYTE2 QueryTypes(UBYTE4& count, UBYTE4*& types, unsigned int language) const;
    // 52 with the list, 53 with count 0 for a type without representations.
    UBYTE2 QueryTypeRepresentations(unsigned int type, UBYTE4& count, UBYTE4*& reps) const;
    // 54 when set, 55 when rep is not offered for type.
    UBYTE2 SetDefaultRep(unsigned int type, unsigned int rep);
    unsigned defaultRep(unsigned int type) const { return type <= kTypeLast ? defaults_[type] : 0u; }
    unsigned numTypes(unsigned int language) const { return language == 2 ? typeCount_ : typeCount_ - 2; }
    std::uint32_t classFilter() const { return classFilter_; }

private:
    DebugType();

    UBYTE4 types_[13];
    UBYTE4 typeCount_ = 13;
    UBYTE2 defaults_[kTypeLast + 1] = {};
    std::uint32_t classFilter_ = 0;
};

#endif
