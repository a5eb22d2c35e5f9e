// ELF_Time_Date_Stamp: a module time stamp of the ELF reader, a local
// broken-down time made from seconds since the epoch.
#ifndef SYMBOLS_ELF_ELF_TIME_DATE_STAMP_H
#define SYMBOLS_ELF_ELF_TIME_DATE_STAMP_H

#include <ctime>

#include "foundation/time_date_stamp.h"

class ELF_Time_Date_Stamp : public CUL_Time_Date_Stamp {
public:
    // Local time of seconds; every field 0 when it cannot be converted.
    explicit ELF_Time_Date_Stamp(long seconds);

    unsigned month() const override;
    unsigned day() const override;
    unsigned year() const override;
    unsigned hour() const override;
    unsigned minutes() const override;
    unsigned seconds() const override;
    ~ELF_Time_Date_Stamp() override = default;

private:
    struct tm time_;
};

#endif
