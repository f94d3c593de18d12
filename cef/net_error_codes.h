#pragma once
#include <QString>

#include "cef/cef_types.h"

namespace cef_internal {

// Chromium's number for a net error name such as "ERR_NAME_NOT_RESOLVED" (the "net::" prefix is
// allowed). Names the table does not know give ERR_FAILED.
cef_errorcode_t netErrorCode(const QString& name);

}  // namespace cef_internal
