#pragma once

#include "config/Messages.h"

#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <thread>

// Runs blocking work (a print server call) on a thread of its own while this thread's
// event loop keeps the windows painted; the guard's input waits until it ends. What the
// work throws is thrown here. The work must end by a deadline of its own. A message box
// asked for meanwhile (a label that failed, a page that cannot be drawn) waits until this
// wait is over, as during a database call.
template <typename Work> void runOffThread(Work&& work)
{
    Messages::Hold boxes;
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        // The worker thread: touches no widget; the loop is told to end by a queued call.
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
