#include "widgets/BusyCursor.h"

#include "data/CallHook.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

void installBusyCursor()
{
    db::setCallHook([]() -> std::function<void()> {
        // Calls from other threads (load tests, tools) leave the cursor alone.
        if (!qGuiApp || QThread::currentThread() != qGuiApp->thread())
            return {};
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        return [] {
            QGuiApplication::restoreOverrideCursor();
        };
    });
}
