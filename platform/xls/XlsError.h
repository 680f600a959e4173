#pragma once

#include "platform/vb/VbError.h"

namespace platform::xls {

// A workbook that cannot be written or read, numbered as the VB run time numbers file failures
// (53 file not found, 75 path/file access error, 76 path not found, 321 invalid file format), so
// the failure report shows it like any other.
class XlsError : public VbError {
public:
    XlsError(long number, const QString& description)
        : VbError(number, description)
    {
    }

    static constexpr long FileNotFound = 53;
    static constexpr long FileAccess = 75;
    static constexpr long PathNotFound = 76;
    static constexpr long InvalidFormat = 321;
};

} // namespace platform::xls
