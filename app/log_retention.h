#pragma once

// Every process of every start leaves its own log files; the browser process clears out old ones.

// Log files are kept this many days after their last line.
constexpr int kLogRetentionDays = 30;

// Browser process, once the window is up: on a worker thread, removes from the log folder the log
// files of this user whose last change is older than kLogRetentionDays (files of other users and
// anything that is not a plain log file stay), and closes the folder to other users if an earlier
// version left it open. Logs how many files it removed, when any.
void RemoveOldLogsInBackground();
