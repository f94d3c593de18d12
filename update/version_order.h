#pragma once
#include <QString>

// Whether the update service's `offered` version is newer than the `installed` one. Dotted numbers
// ("1.2.10") compare component by component as numbers of any length, with missing trailing
// components counting as zero; any other text compares in plain string order (UTF-16 code units,
// case-sensitive).
bool IsNewerVersion(const QString& installed, const QString& offered);
