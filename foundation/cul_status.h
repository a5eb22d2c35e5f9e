// CUL_Status::Code: the integer result code of lookups, thread commands and
// system calls; 0 is success, other values are given by the operation.
#ifndef FOUNDATION_CUL_STATUS_H
#define FOUNDATION_CUL_STATUS_H

class CUL_Status {
public:
    using Code = int;
    static constexpr Code kSuccess = 0;
};

#endif
