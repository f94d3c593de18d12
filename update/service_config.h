#pragma once

// Fixed when the program is built (CMake: UPDATE_SERVICE_ORIGIN, UPDATE_SERVICE_CA,
// UPDATE_SIGNING_KEY, UPDATE_SERVICE_LOCAL_TEST).
// The update service's HTTPS origin: scheme, host and port, no trailing slash; empty for none.
extern const char kUpdateServiceOrigin[];
// A CA certificate in PEM that the update client trusts besides the system's store; empty for none.
extern const char kUpdateServiceCaPem[];
// The Ed25519 public key (PEM) whose signature every installer must carry; empty for none.
extern const char kUpdateSigningKeyPem[];
