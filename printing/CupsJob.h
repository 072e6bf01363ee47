#pragma once

#include "printing/Deadline.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One job on a queue of the print server, every step checked: the queue is asked for
// its state, then the job is created, the document sent and finished on one connection
// of our own whose every wait ends at the deadline. Blocks: run it off the window's
// thread. Errors are std::runtime_error with a message for the guard.
struct CupsJob
{
    QString queue;
    QString title;
    QByteArray format; // CUPS_FORMAT_RAW, CUPS_FORMAT_PDF, ...
    QByteArray document;
    QList<QPair<QByteArray, QByteArray>> options; // "copies", "2", ...
    // A stopped queue keeps the job until someone starts the printer: a label that would
    // come out hours later is refused instead; a report is sent and reported as waiting.
    bool refuseStoppedQueue = false;

    enum class Outcome
    {
        Accepted, // the printer has it, or is printing it
        Waiting   // the queue holds it: the printer is stopped
    };
    Outcome submit(const Deadline& deadline) const;

    // The print server this program talks to, as the guard would name it.
    static QString serverName();
    // The server's queues; throws when the server cannot be reached or does not answer
    // by the deadline. Blocks like submit().
    static QStringList queues(const Deadline& deadline);
};
