// ElapsedTime: wall-clock time since a start, as "seconds.microseconds"
// text or as whole milliseconds.
#ifndef FOUNDATION_ELAPSED_TIME_H
#define FOUNDATION_ELAPSED_TIME_H

#include "foundation/encoded_string.h"

class ElapsedTime {
public:
    // Room for the text of any elapsed time.
    static constexpr unsigned kTextSize = 52;

    ElapsedTime();  // starts the clock

    // Takes the current time as the start.
    void reset();
    // Formats the time since the start into this object's buffer ("%d.%6.6d")
    // and returns it.
    const char* elapsed();
    // The same text, as a value of its own.
    EncodedString elapsedTime() const;
    // The same text into a caller's buffer of size bytes; returns buffer.
    char* format(char* buffer, unsigned size) const;
    // Whole milliseconds since the start, low 32 bits.
    unsigned milliseconds() const;

private:
    long long microseconds() const;

    char text_[kTextSize];
    long long startSeconds_;
    long startMicroseconds_;
};

#endif
