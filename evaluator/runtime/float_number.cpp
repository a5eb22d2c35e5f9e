/*
 * Real numbers are one double with a format tag and a universal flag. They come in from integers,
 * text or target bytes, are computed on as host doubles, and leave through format() or the integer
 * conversions. The two-operand operators ask compatible() first, and a refusal gives an invalid
 * number or false. A universal number fits any format only as the right operand, so the order of
 * operands matters.
 */
#include "evaluator/runtime/float_number.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "foundation/target_bytes.h"

namespace {

double doubleOf(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::uint64_t bitsOf(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// d rounded to single precision, to nearest with ties to even, without the
// undefined conversion of a finite value beyond the float range.
float toFloat(double d) {
    // Infinities and NaN skip this branch and convert as they are.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        // Halfway between FLT_MAX and 2^128 rounds up (FLT_MAX's last bit is 1).
        const double halfway = 0x1.ffffffp127;
        // The midpoint is 2^128 - 2^103: a magnitude at or above it becomes infinity, one below it
        // FLT_MAX.
        const float big = std::fabs(d) >= halfway ? INFINITY : FLT_MAX;
        return d < 0 ? -big : big;
    }
    return static_cast<float>(d);
}

// A NaN made by the operation itself (not carried from an operand) takes the
// target's default quiet NaN: hosts differ in its sign.
double produced(double result, double a, double b) {
    // Infinity minus infinity and 0/0 are such cases, and get one fixed bit pattern. With a NaN
    // operand the host's result is kept.
    if (std::isnan(result) && !std::isnan(a) && !std::isnan(b)) return doubleOf(0x7ff8000000000000ull);
    return result;
}

// Created once and kept. If newlocale fails, null is kept and read() falls back to strtod, which
// follows the process's locale.
locale_t numericC() {
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return c;
}

}  // namespace

FloatNumber::FloatNumber(long long value)
    : value_(static_cast<double>(value)), numberFormat_(native), universal_(true) {}

FloatNumber::FloatNumber(unsigned long long value)
    : value_(static_cast<double>(value)), numberFormat_(native), universal_(true) {}

FloatNumber::FloatNumber(const char* text) : numberFormat_(invalid), universal_(true) {
    const char* end = nullptr;
    const FloatNumber n = read(text, end);
    // The format is tested first because a null text leaves end null, and *end must not be read
    // then. The whole text has to be used: "1.5" is valid, while "1.5f" and "1.5 " stay invalid
    // with the value 0.0.
    if (n.numberFormat_ != native || *end != '\0') return;
    value_ = n.value_;
    numberFormat_ = native;
}

FloatNumber FloatNumber::read(const char* text, const char*& end) {
    end = text;
    if (text == nullptr) return FloatNumber();
    char* stop = nullptr;
    const locale_t c = numericC();
    // A number too large for a double, such as "1e999", comes back as infinity and still counts as
    // valid.
    const double d = c != nullptr ? strtod_l(text, &stop, c) : std::strtod(text, &stop);
    if (stop == text) return FloatNumber();
    end = stop;
    return FloatNumber(d);
}

// The size alone picks the reader; format is only stored as the tag and does not change how the
// bytes are decoded.
FloatNumber::FloatNumber(const void* bytes, int size, Format format) : numberFormat_(format), universal_(false) {
    switch (size) {
        case 4: value_ = convertIEEEf(bytes); break;
        case 8: value_ = convertIEEEd(bytes); break;
        case 16: value_ = convertIEEEld(bytes); break;
        default: numberFormat_ = invalid; break;
    }
}

double FloatNumber::convertIEEEf(const void* bytes) {
    const std::uint32_t bits = target_bytes::readU32(bytes);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double FloatNumber::convertIEEEd(const void* bytes) { return doubleOf(target_bytes::readU64(bytes)); }

double FloatNumber::convertIEEEld(const void* bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    // The sum is rounded to one double, so a small low part can vanish: 1.0 and 2^-60 give 1.0.
    return convertIEEEd(b) + convertIEEEd(b + 8);
}

// The format argument decides the output, not the number's own tag, so an invalid number asked for
// as native still writes its value. Size 0 writes nothing.
void FloatNumber::format(Format format, void* destination, unsigned size) const {
    unsigned char* d = static_cast<unsigned char*>(destination);
    if (format == native && size == 4) {
        const float f = toFloat(value_);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        target_bytes::writeU32(d, bits);
    } else if (format == native && size == 8) {
        target_bytes::writeU64(d, bitsOf(value_));
    } else if (format == native && size == 16) {
        target_bytes::writeU64(d, bitsOf(value_));
        // Only one double is held, so a pair that is read and written back does not regain its low
        // part.
        target_bytes::writeU64(d + 8, bitsOf(0.0));
    } else if (size != 0) {
        std::memset(d, 0, size);
    }
}

// The left side keeps its own tag and universal flag. Two invalid numbers have equal tags and so
// count as compatible, but the result stays invalid.
FloatNumber& FloatNumber::operator+=(const FloatNumber& r) {
    if (!compatible(r)) return *this = FloatNumber();
    value_ = produced(value_ + r.value_, value_, r.value_);
    return *this;
}

FloatNumber& FloatNumber::operator-=(const FloatNumber& r) {
    if (!compatible(r)) return *this = FloatNumber();
    value_ = produced(value_ - r.value_, value_, r.value_);
    return *this;
}

FloatNumber& FloatNumber::operator*=(const FloatNumber& r) {
    if (!compatible(r)) return *this = FloatNumber();
    value_ = produced(value_ * r.value_, value_, r.value_);
    return *this;
}

FloatNumber& FloatNumber::operator/=(const FloatNumber& r) {
    if (!compatible(r)) return *this = FloatNumber();
    value_ = produced(value_ / r.value_, value_, r.value_);
    return *this;
}

FloatNumber FloatNumber::operator-() const {
    FloatNumber n(*this);
    n.value_ = -value_;
    return n;
}

bool FloatNumber::operator==(const FloatNumber& r) const { return compatible(r) && value_ == r.value_; }
// Not the negation of ==: for incompatible operands both answer false.
bool FloatNumber::operator!=(const FloatNumber& r) const { return compatible(r) && value_ != r.value_; }
bool FloatNumber::operator<(const FloatNumber& r) const { return compatible(r) && value_ < r.value_; }
bool FloatNumber::operator<=(const FloatNumber& r) const { return compatible(r) && value_ <= r.value_; }
bool FloatNumber::operator>(const FloatNumber& r) const { return compatible(r) && value_ > r.value_; }
bool FloatNumber::operator>=(const FloatNumber& r) const { return compatible(r) && value_ >= r.value_; }

FloatNumber::operator long long() const {
    if (std::isnan(value_)) return 0;
    // INT64_MAX has no exact double, so the limit is 2^63 itself, whose cast would be undefined.
    // -2^63 does fit, hence the strict test below.
    if (value_ >= 0x1p63) return INT64_MAX;
    if (value_ < -0x1p63) return INT64_MIN;
    return static_cast<long long>(value_);
}

FloatNumber::operator unsigned long long() const {
    if (std::isnan(value_) || value_ <= -1.0) return 0;
    if (value_ >= 0x1p64) return UINT64_MAX;
    // Values between -1 and 0, such as -0.5, get past the first test and truncate to 0.
    if (value_ < 0) return 0;
    return static_cast<unsigned long long>(value_);
}

// Built on the first call, so it can be used while other static objects are being initialised.
const FloatNumber& FloatNumber::zero() {
    static const FloatNumber z("0.0");
    return z;
}
