#pragma once

class QWidget;

// One client per application folder: two clients started from one folder would share one browser
// profile (its cookie database, its storage, the debugging port) and lose each other's writes. The
// first browser process of a folder holds a lock for its life and listens on a local socket in the
// user's private runtime folder, both named after the folder; a later start from that folder asks it
// to bring its window to the front and ends. Starts from different folders never meet.

// Browser process, before the browser runtime starts. True when another client of this application
// folder runs: it was asked to bring its window to the front (its answer is waited for, at most a
// few seconds, on this thread without an event loop) and this process is to end with code 0. False
// when this process is the folder's client, and also when there is no private runtime folder to
// meet in (then nothing is enforced).
bool HandOverToRunningClient();

// Brings `window` to the front each time a later start from this folder asks. Call once, after
// HandOverToRunningClient returned false; does nothing when it could not take the folder's lock.
void RaiseOnLaterStarts(QWidget* window);
