// Status codes of the services: 0 (or a positive record number) is success.
#pragma once

namespace svc {

enum : int {
    ST_OK = 0,
    ST_BAD_UNIT = -11,       // bad unit or slot number, or no unit
    ST_NOT_OPEN = -12,       // not open, no handle, end of a listing, or an open that failed
    ST_NOT_ALLOWED = -13,    // operation or mode not allowed
    ST_ALREADY_OPEN = -14,   // unit already open
    ST_NOT_FOUND = -21,      // file not found, cannot be opened or deleted
    ST_CANNOT_CREATE = -22,  // file cannot be created
    ST_NO_RECORD = -23,      // record or entry not found; end of file
    ST_READ_ERROR = -25,
    ST_WRITE_ERROR = -26,
    ST_BAD_SIGNATURE = -27,  // wrong file signature
    ST_SYNTAX = -31,         // syntax error (expression, descriptor or type letter)
    ST_NO_FIT = -32,         // does not fit (buffer too small, count or room exceeded)
    ST_MISMATCH = -33,       // type or kind mismatch
    ST_OVERFLOW = -34,       // record overflow
    ST_NO_MEMORY = -41,
    ST_TOO_LONG = -42,       // name, text or value too long
    ST_UNDEFINED = -43,      // undefined variable or path name
    ST_NO_FILE_PART = -44,   // path-list reference without a file part
};

} // namespace svc
