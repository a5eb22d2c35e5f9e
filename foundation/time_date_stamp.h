// CUL_Time_Date_Stamp: the time stamp of a module file; the symbol reader
// supplies the implementation for its files.
#ifndef FOUNDATION_TIME_DATE_STAMP_H
#define FOUNDATION_TIME_DATE_STAMP_H

class CUL_Time_Date_Stamp {
public:
    virtual unsigned month() const = 0;
    virtual unsigned day() const = 0;
    virtual unsigned year() const = 0;
    virtual unsigned hour() const = 0;
    virtual unsigned minutes() const = 0;
    virtual unsigned seconds() const = 0;
    virtual ~CUL_Time_Date_Stamp() = default;

    // All six parts equal.
    bool operator==(const CUL_Time_Date_Stamp& other) const;
    // Year, month, day, hour, minutes, seconds: the first part that differs
    // decides.
    bool operator<(const CUL_Time_Date_Stamp& other) const;

protected:
    CUL_Time_Date_Stamp() = default;
    CUL_Time_Date_Stamp(const CUL_Time_Date_Stamp&) = default;
    CUL_Time_Date_Stamp& operator=(const CUL_Time_Date_Stamp&) = default;
};

#endif
