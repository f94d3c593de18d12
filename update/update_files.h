#pragma once
#include <QString>

// The files of the update client in the application folder.
// The downloaded installer: the application directory followed by "/ZULsetup.exe".
QString InstallerPath();
// What has arrived of an installer download that is not yet complete and verified.
QString InstallerPartPath();
// The record that lets the part be resumed: URL, expected length, digest, the server's validator.
QString InstallerPartRecordPath();

// Writes one line to the process log's shell channel, for the update client and its prompt.
void LogUpdate(const QString& text);
