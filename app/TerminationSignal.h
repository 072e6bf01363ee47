#pragma once

class QObject;

// SIGTERM (a logout, a service stop) and SIGINT end the desk through its event loop, so
// the connection detaches as on a normal close. Without this the Firebird client takes
// both signals to shut its engine down, and the desk runs on with a dead engine that
// spins when detaching and holds the machine's shared lock file against every other desk.
// Call after the first attachment, when the client has installed its own handlers.
void quitOnTerminationSignal(QObject* context);
