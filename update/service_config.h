#pragma once

// Fixed when the program is built (CMake cache variables UPDATE_SERVICE_ORIGIN, UPDATE_SERVICE_CA).
// The update service's HTTPS origin: scheme, host and port, no trailing slash.
extern const char kUpdateServiceOrigin[];
// A CA certificate in PEM that the update client trusts besides the system's store; empty for none.
extern const char kUpdateServiceCaPem[];
