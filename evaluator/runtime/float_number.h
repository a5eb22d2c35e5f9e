// FloatNumber: the evaluator's one real-number type. Every floating
// computation is done on it in double precision; values come from numbers,
// texts or the debuggee's bytes and go back to bytes in the debuggee's order.
#ifndef EVALUATOR_RUNTIME_FLOAT_NUMBER_H
#define EVALUATOR_RUNTIME_FLOAT_NUMBER_H

class FloatNumber {
public:
    enum Format : int { native = 0, ieee = 1, invalid = 2 };

    // 0.0, invalid, not universal.
    FloatNumber() = default;
    // Universal numbers in the native format; integers beyond 53 significant
    // bits round to nearest.
    explicit FloatNumber(double value) : value_(value), numberFormat_(native), universal_(true) {}
    explicit FloatNumber(long long value);
    explicit FloatNumber(unsigned long long value);
    // One decimal number (leading blanks allowed) read with strtod whatever
    // the process's numeric locale; anything else makes it invalid.
    explicit FloatNumber(const char* text);
    // The number at the start of text (leading blanks allowed), universal and
    // native, with end just behind it; invalid, end at text, when there is none.
    static FloatNumber read(const char* text, const char*& end);
    // Stored bytes in the debuggee's order, not universal: size 4 a float,
    // 8 a double, 16 a long double (a pair of doubles, high part first);
    // any other size gives 0.0 and invalid.
    FloatNumber(const void* bytes, int size, Format format);

    // Readers of stored float, double and long double (pair of doubles).
    static double convertIEEEf(const void* bytes);
    static double convertIEEEd(const void* bytes);
    static double convertIEEEld(const void* bytes);

    // The value in the debuggee's order: native and size 4 rounded to
    // single precision, 8 unchanged, 16 as the pair (value, 0.0); any other
    // format or size gives size zero bytes.
    void format(Format format, void* destination, unsigned size) const;

    // When the formats differ and the right side is not universal, the
    // compound operations make the left side FloatNumber() and the
    // relations answer false.
    FloatNumber& operator+=(const FloatNumber& r);
    FloatNumber& operator-=(const FloatNumber& r);
    FloatNumber& operator*=(const FloatNumber& r);
    FloatNumber& operator/=(const FloatNumber& r);
    FloatNumber operator+(const FloatNumber& r) const { return FloatNumber(*this) += r; }
    FloatNumber operator-(const FloatNumber& r) const { return FloatNumber(*this) -= r; }
    FloatNumber operator*(const FloatNumber& r) const { return FloatNumber(*this) *= r; }
    FloatNumber operator/(const FloatNumber& r) const { return FloatNumber(*this) /= r; }
    FloatNumber operator-() const;

    bool operator==(const FloatNumber& r) const;
    bool operator!=(const FloatNumber& r) const;
    bool operator<(const FloatNumber& r) const;
    bool operator<=(const FloatNumber& r) const;
    bool operator>(const FloatNumber& r) const;
    bool operator>=(const FloatNumber& r) const;
    bool operator!() const { return value_ == 0.0; }

    // Truncated toward zero and held to the signed 64-bit range; NaN gives 0.
    explicit operator long long() const;
    // Truncated toward zero; negative values and NaN give 0, values at or
    // above 2^64 all ones.
    explicit operator unsigned long long() const;

    // A shared FloatNumber("0.0").
    static const FloatNumber& zero();

    double value() const { return value_; }
    Format numberFormat() const { return numberFormat_; }
    bool universal() const { return universal_; }

private:
    bool compatible(const FloatNumber& r) const { return numberFormat_ == r.numberFormat_ || r.universal_; }

    double value_ = 0.0;
    Format numberFormat_ = invalid;
    bool universal_ = false;
};

#endif
