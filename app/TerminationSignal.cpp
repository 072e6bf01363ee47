#include "app/TerminationSignal.h"

#include "data/CriticalWrite.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// All of this belongs to the interface thread.
int g_fd = -1;
bool g_requested = false;
bool g_waiting = false; // the exit waits for critical writes to end
const char* g_signalName = "";
std::chrono::milliseconds g_grace = kTerminationGrace;
QPointer<QObject> g_context;
const QObject* g_hookOwner = nullptr; // the context whose end removes the write hook
QPointer<QTimer> g_graceTimer;

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void line(const QString& text)
{
    std::fprintf(stderr, "vexorin: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

QString outcomeText(db::CriticalWrite::Outcome outcome)
{
    switch (outcome) {
    case db::CriticalWrite::Outcome::Stored:
        return QStringLiteral("gravada");
    case db::CriticalWrite::Outcome::NotStored:
        return QStringLiteral("não gravada");
    case db::CriticalWrite::Outcome::InDoubt:
        break;
    }
    return QStringLiteral("pode ter sido gravada ou não; confira na lista de crachás em aberto");
}

void endNow()
{
    g_waiting = false;
    if (g_graceTimer)
        g_graceTimer->stop();
    QCoreApplication::exit(0);
}

// The grace is over, or a second signal came: what still runs is left in doubt.
void stopWaiting()
{
    for (const QString& what : db::CriticalWrite::running())
        line(QStringLiteral(
                 "%1 durante a gravação da %2: o programa terminou antes da resposta do servidor; ela "
                 "pode ter sido gravada ou não; confira na lista de crachás em aberto.")
                 .arg(QLatin1String(g_signalName), what));
    endNow();
}

void writeEnded(const QString& what, db::CriticalWrite::Outcome outcome)
{
    if (!g_waiting)
        return;
    line(QStringLiteral("%1 durante a gravação da %2: %3.")
             .arg(QLatin1String(g_signalName), what, outcomeText(outcome)));
    if (db::CriticalWrite::running().isEmpty())
        endNow();
}

void onSignal(int signal)
{
    g_signalName = signal == SIGINT ? "SIGINT" : "SIGTERM";
    if (g_waiting) {
        stopWaiting();
        return;
    }
    g_requested = true;
    if (db::CriticalWrite::running().isEmpty() || !g_context) {
        // exit(), not quit(): quit() would close the desk's window first, and its closing
        // warning about open badges would wait for a guard who is not there. exit() leaves
        // every event loop, a modal message box's included.
        QCoreApplication::exit(0);
        return;
    }
    // Ending now would give the write's wait up: what the server did would go unheard.
    g_waiting = true;
    if (!g_graceTimer) {
        g_graceTimer = new QTimer(g_context);
        g_graceTimer->setSingleShot(true);
        QObject::connect(g_graceTimer, &QTimer::timeout, g_context, stopWaiting);
    }
    g_graceTimer->start(g_grace);
}

// Reads what the kernel holds; false when nothing was there.
bool readSignals()
{
    if (g_fd < 0)
        return false;
    bool any = false;
    signalfd_siginfo info;
    while (::read(g_fd, &info, sizeof info) == ssize_t(sizeof info)) {
        any = true;
        onSignal(int(info.ssi_signo));
    }
    return any;
}

} // namespace

void holdTerminationSignals()
{
    const sigset_t set = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void quitOnTerminationSignal(QObject* context)
{
    holdTerminationSignals(); // for this thread at least, when main did not
    if (g_fd < 0) {
        const sigset_t set = terminationSignals();
        g_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        if (g_fd < 0) {
            // Without a way to read them the signals get their usual meaning back.
            ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            return;
        }
    }
    g_context = context;
    g_requested = false;
    g_waiting = false;
    delete g_graceTimer;
    auto* notifier = new QSocketNotifier(g_fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] { readSignals(); });
    // The hook may run on any thread; what it says is handled on the interface thread.
    db::CriticalWrite::setEndHook(
        [guard = QPointer<QObject>(context)](const QString& what, db::CriticalWrite::Outcome outcome) {
            if (guard)
                QMetaObject::invokeMethod(
                    guard.data(), [what, outcome] { writeEnded(what, outcome); }, Qt::QueuedConnection);
        });
    g_hookOwner = context;
    QObject::connect(context, &QObject::destroyed, [context] {
        if (g_hookOwner != context)
            return; // a later context has the hook now
        g_hookOwner = nullptr;
        db::CriticalWrite::setEndHook({});
    });
}

bool terminationRequested()
{
    if (!g_requested)
        readSignals();
    return g_requested;
}

void setTerminationGrace(std::chrono::milliseconds grace)
{
    g_grace = grace;
}
