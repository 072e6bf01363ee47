#include "app/TerminationSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int wakeFds[2] = {-1, -1}; // written by the signal handler, read on the interface thread
bool requested = false;    // interface thread only

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &byte, 1);
}

// Puts our handler back where the database client put its own: the client does so at
// its first attachment, which may come at any later database call (the first at start
// failed, the server was away).
void installHandlers()
{
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onSignal)
            continue;
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

void quitOnTerminationSignal(QObject* context)
{
    if (wakeFds[0] < 0) {
        if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return; // the signals keep their old handling
    }
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char bytes[16];
        while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {
        }
        requested = true;
        // exit(), not quit(): quit() would close the desk's window first, and its closing
        // warning about open badges would wait for a guard who is not there. exit() leaves
        // every event loop, a modal message box's included.
        QCoreApplication::exit(0);
    });
    installHandlers();
    // Checked again on the interface thread, between database calls, for as long as the
    // context lives.
    auto* watch = new QTimer(context);
    QObject::connect(watch, &QTimer::timeout, context, installHandlers);
    watch->start(200);
}

bool terminationRequested()
{
    return requested;
}
