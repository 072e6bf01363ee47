#pragma once

class QObject;

// SIGTERM (a logout, a service stop) and SIGINT end the desk through its event loop, so
// the connection detaches as on a normal close. Without this the Firebird client takes
// both signals to shut its engine down, and the desk runs on with a dead engine that
// spins when detaching and holds the machine's shared lock file against every other desk.
// The client installs its handlers at its first attachment, whenever that comes (a
// failed start, a server that was away): ours are put back over them within 200 ms, and
// a signal in between is the client's.
void quitOnTerminationSignal(QObject* context);

// True once a signal has asked the desk to end. A signal that comes while a message box
// of the start-up is open ends that box's event loop only, so the start-up asks this
// before it goes on to the main loop.
bool terminationRequested();
