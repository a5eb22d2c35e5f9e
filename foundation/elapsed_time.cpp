/*
 * Measures time by subtracting a stored gettimeofday start from the current reading; texts and
 * milliseconds are both derived from microseconds(). Setting the system clock in between changes
 * the result.
 */
#include "foundation/elapsed_time.h"

#include <sys/time.h>

#include <cstdio>

ElapsedTime::ElapsedTime() : text_{}, startSeconds_(0), startMicroseconds_(0) { reset(); }

void ElapsedTime::reset() {
    timeval now{};
    gettimeofday(&now, nullptr);
    startSeconds_ = static_cast<long long>(now.tv_sec);
    startMicroseconds_ = static_cast<long>(now.tv_usec);
}

long long ElapsedTime::microseconds() const {
    timeval now{};
    gettimeofday(&now, nullptr);
    // The second term may be negative: from 10 s 900000 us to 12 s 100000 us gives 2000000 -
    // 800000 = 1200000, printed as 1.200000.
    return (static_cast<long long>(now.tv_sec) - startSeconds_) * 1000000LL +
           (static_cast<long>(now.tv_usec) - startMicroseconds_);
}

char* ElapsedTime::format(char* buffer, unsigned size) const {
    const long long us = microseconds();
    std::snprintf(buffer, size, "%lld.%6.6d", us / 1000000LL, static_cast<int>(us % 1000000LL));
    return buffer;
}

const char* ElapsedTime::elapsed() { return format(text_, sizeof text_); }

// Uses a local buffer, so text returned by elapsed() stays unchanged.
EncodedString ElapsedTime::elapsedTime() const {
    char text[kTextSize];
    return EncodedString(format(text, sizeof text), EncodedString::kUTF8);
}

unsigned ElapsedTime::milliseconds() const {
    return static_cast<unsigned>(static_cast<unsigned long long>(microseconds() / 1000LL));
}
