#pragma once
#include <QDeadlineTimer>
#include <QString>

class QThread;

namespace cef_internal {

// Removes the bridge folders that clients of this user, killed before they could clean up, left in
// `parent`: folders whose lock no process holds. Entries are looked at without following links and
// without opening anything that is not this user's own private folder, so nothing another user made
// is touched or waited on. Stops when `budget` has expired; returns how many folders it removed.
int removeStaleBridgeFolders(const QString& parent, const QDeadlineTimer& budget);

// The same on a thread of its own, so that start-up never waits for it. The caller owns the thread
// (started already) and waits for it before the program ends; it ends by itself within `budgetMs`.
QThread* startStaleBridgeFolderRemoval(const QString& parent, int budgetMs);

}  // namespace cef_internal
