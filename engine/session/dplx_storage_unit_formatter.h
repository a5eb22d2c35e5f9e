// DPLX_Storage_Unit_Formatter and its classes: turn one storage unit (bytes
// in the debuggee's big-endian order) into a text of fixed width and a text
// back into a unit, and whole lines of units into text and back; the tables
// that show bytes as ASCII and EBCDIC characters.
#ifndef ENGINE_SESSION_DPLX_STORAGE_UNIT_FORMATTER_H
#define ENGINE_SESSION_DPLX_STORAGE_UNIT_FORMATTER_H

#include "foundation/byte_string.h"
#include "foundation/list.h"

class DPLX_Storage_Unit_Formatter {
public:
    virtual ~DPLX_Storage_Unit_Formatter();

    // The number of units the text holds (a terminated text).
    virtual unsigned unitCount(const char* text);
    // Writes exactly `width` characters for the unit at out (no terminator).
    virtual void format(char* out, const unsigned char* unit) = 0;
    // Reads one unit from a field of `width` characters (not terminated):
    // 0 on success, 1 on failure, when the unit is left alone. A number
    // followed only by blanks in its field is read.
    virtual int parse(unsigned char* unit, const char* field) = 0;

    // The text of a line: `width` characters per unit, "?" characters for a
    // missing (null) unit.
    void formatLine(ByteString& out, const List<unsigned char*>& units);
    // Reads the text's fields into the units: 0 on success; 1, with no unit
    // written, when a field fails, when a missing unit's field is not the
    // "?" characters formatLine shows for it, or when anything but blanks
    // follows the last field.
    int parseLine(const List<unsigned char*>& units, const char* text);

    // Characters of one unit's text.
    unsigned width;
    // Bytes of one unit.
    unsigned size;

    // How each byte shows in a character column.
    static const char* asciiDisplayTable();
    static const char* ebcdicDisplayTable();
    // EBCDIC (code page 1047) code of each ASCII character 32 to 127; 0 for
    // every other byte.
    static const unsigned char* asciiToEbcdicTable();

protected:
    DPLX_Storage_Unit_Formatter(unsigned width, unsigned size);
};

// A signed decimal, unsigned decimal or hexadecimal integer unit. Signed
// texts carry their sign and width - 1 digits, the others width digits;
// unsigned and hexadecimal fields refuse "+" and "-" anywhere, and every
// class refuses a number its unit cannot hold.
class DPLX_Integer_Formatter : public DPLX_Storage_Unit_Formatter {
public:
    enum Kind { kSigned, kUnsigned, kHex };

    void format(char* out, const unsigned char* unit) override;
    int parse(unsigned char* unit, const char* field) override;

protected:
    DPLX_Integer_Formatter(unsigned width, unsigned size, Kind kind);

private:
    Kind kind_;
};

class DPLX_Hex_Byte_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_Hex_Byte_Formatter() : DPLX_Integer_Formatter(2, 1, kHex) {}
    // Two hexadecimal digits a unit; 0 for a text of odd length.
    unsigned unitCount(const char* text) override;
};

class DPLX_Ascii_Char_Formatter : public DPLX_Storage_Unit_Formatter {
public:
    DPLX_Ascii_Char_Formatter();
    // One character a unit.
    unsigned unitCount(const char* text) override;
    void format(char* out, const unsigned char* unit) override;
    // The field's first byte; an empty field leaves the unit alone.
    int parse(unsigned char* unit, const char* field) override;
};

class DPLX_Ebcdic_Char_Formatter : public DPLX_Storage_Unit_Formatter {
public:
    DPLX_Ebcdic_Char_Formatter();
    // One character a unit.
    unsigned unitCount(const char* text) override;
    void format(char* out, const unsigned char* unit) override;
    // The EBCDIC code of the field's first byte; an empty field leaves the
    // unit alone.
    int parse(unsigned char* unit, const char* field) override;
};

class DPLX_Int16_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_Int16_Formatter() : DPLX_Integer_Formatter(6, 2, kSigned) {}
};

class DPLX_UInt16_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_UInt16_Formatter() : DPLX_Integer_Formatter(5, 2, kUnsigned) {}
};

class DPLX_Hex16_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_Hex16_Formatter() : DPLX_Integer_Formatter(4, 2, kHex) {}
};

class DPLX_Int32_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_Int32_Formatter() : DPLX_Integer_Formatter(11, 4, kSigned) {}
};

class DPLX_UInt32_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_UInt32_Formatter() : DPLX_Integer_Formatter(10, 4, kUnsigned) {}
};

class DPLX_Hex32_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_Hex32_Formatter() : DPLX_Integer_Formatter(8, 4, kHex) {}
};

// A flat 32-bit address: shown and read as a hexadecimal 32-bit unit.
class DPLX_Flat32_Formatter : public DPLX_Hex32_Formatter {};

class DPLX_Float32_Formatter : public DPLX_Storage_Unit_Formatter {
public:
    DPLX_Float32_Formatter();
    void format(char* out, const unsigned char* unit) override;
    // The value read is rounded to single precision.
    int parse(unsigned char* unit, const char* field) override;
};

class DPLX_Float64_Formatter : public DPLX_Storage_Unit_Formatter {
public:
    DPLX_Float64_Formatter();
    void format(char* out, const unsigned char* unit) override;
    int parse(unsigned char* unit, const char* field) override;
};

// A 16-byte unit shown as the double in its first 8 bytes.
class DPLX_Extended_Float_Formatter : public DPLX_Storage_Unit_Formatter {
public:
    DPLX_Extended_Float_Formatter();
    void format(char* out, const unsigned char* unit) override;
    // Always succeeds: the C library's reading of the whole field (0.0 for
    // a text that is no number) goes into the first 8 bytes, zeros into
    // the other 8.
    int parse(unsigned char* unit, const char* field) override;
};

class DPLX_Int64_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_Int64_Formatter() : DPLX_Integer_Formatter(20, 8, kSigned) {}
};

class DPLX_UInt64_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_UInt64_Formatter() : DPLX_Integer_Formatter(20, 8, kUnsigned) {}
};

class DPLX_Hex64_Formatter : public DPLX_Integer_Formatter {
public:
    DPLX_Hex64_Formatter() : DPLX_Integer_Formatter(16, 8, kHex) {}
};

// A flat 64-bit address: shown and read as a hexadecimal 64-bit unit.
class DPLX_Flat64_Formatter : public DPLX_Hex64_Formatter {};

#endif
