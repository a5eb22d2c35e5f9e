/*
 * Compares stamps only through their virtual accessors, so objects of different derived classes
 * can be compared.
 */
#include "foundation/time_date_stamp.h"

bool CUL_Time_Date_Stamp::operator==(const CUL_Time_Date_Stamp& other) const {
    return seconds() == other.seconds() && minutes() == other.minutes() && hour() == other.hour() &&
           day() == other.day() && month() == other.month() && year() == other.year();
}

bool CUL_Time_Date_Stamp::operator<(const CUL_Time_Date_Stamp& other) const {
    // Most significant part first: 1 January 2001 sorts after 31 December 2000 because the year
    // decides.
    const unsigned mine[] = {year(), month(), day(), hour(), minutes(), seconds()};
    const unsigned theirs[] = {other.year(), other.month(), other.day(),
                               other.hour(), other.minutes(), other.seconds()};
    for (int i = 0; i < 6; ++i)
        if (mine[i] != theirs[i]) return mine[i] < theirs[i];
    return false;
}
