#pragma once

class QNetworkRequest;

// Lets `request` trust the CA built into the program (kUpdateServiceCaPem) as well as the system's
// store. Without a built-in CA the request keeps the toolkit's defaults. Certificate errors are never
// ignored either way.
void TrustUpdateServiceCa(QNetworkRequest& request);
