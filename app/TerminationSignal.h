#pragma once

#include <chrono>

class QObject;

// SIGTERM (a logout, a service stop) and SIGINT end the desk through its event loop with
// exit code 0, so the connection detaches as on a normal close.
//
// Both signals are held (blocked) in every thread from the program's first instruction
// (main.cpp runs this before the libraries' initialisers) and read on the interface thread
// from a signalfd: no handler ever runs. The database client installs handlers of its own
// at its first attachment that shut its engine down, and a signal they took left the desk
// running on a dead engine that spins when detaching and holds the machine's shared lock
// file; a signal that came before the desk's handler was in place killed it outright.
//
// Before any thread starts: each thread keeps the mask it was started with. Calling it
// again does nothing more.
void holdTerminationSignals();

// Reads the held signals on the interface thread for as long as `context` lives. A signal
// ends every event loop (QCoreApplication::exit(0)) at once, unless a visit save or a badge
// return is running (db::CriticalWrite): then the desk waits for it, up to the grace below
// (or a second signal), and writes to stderr (the system journal under systemd) what each
// one it waited for came to, or that it may be in doubt when the desk ended first.
void quitOnTerminationSignal(QObject* context);

// True once a signal has asked the desk to end; also reads a signal still waiting to be
// read. The start-up asks it before each step and right before the main event loop: an
// exit() asked for outside that loop (a signal read during a database call of the
// start-up, or during one of its message boxes) is forgotten when the loop starts.
bool terminationRequested();

// How long a termination waits for a critical write. Tests shorten it.
constexpr std::chrono::milliseconds kTerminationGrace{5000};
void setTerminationGrace(std::chrono::milliseconds grace);
