/*
 * Converts epoch seconds to local calendar fields once, at construction, and serves them as
 * ordinary calendar numbers.
 */
#include "symbols/elf/elf_time_date_stamp.h"

#include <cstring>

ELF_Time_Date_Stamp::ELF_Time_Date_Stamp(long seconds) {
    std::memset(&time_, 0, sizeof time_);
    const time_t t = static_cast<time_t>(seconds);
    if (localtime_r(&t, &time_) == nullptr) std::memset(&time_, 0, sizeof time_);
}

// tm_mon counts from 0, so January gives 1. After a failed conversion the zeroed fields read as
// month 1, day 0, year 1900.
unsigned ELF_Time_Date_Stamp::month() const { return static_cast<unsigned>(time_.tm_mon + 1); }
unsigned ELF_Time_Date_Stamp::day() const { return static_cast<unsigned>(time_.tm_mday); }
unsigned ELF_Time_Date_Stamp::year() const { return static_cast<unsigned>(time_.tm_year + 1900); }
unsigned ELF_Time_Date_Stamp::hour() const { return static_cast<unsigned>(time_.tm_hour); }
unsigned ELF_Time_Date_Stamp::minutes() const { return static_cast<unsigned>(time_.tm_min); }
unsigned ELF_Time_Date_Stamp::seconds() const { return static_cast<unsigned>(time_.tm_sec); }
