#pragma once

#include "printing/Deadline.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>

// One job on a queue of the print server, every step checked: the queue is asked for
// its state, then the job is created, the document sent and finished, then its state
// followed until it completes or a few seconds pass, on one connection of our own whose
// every wait ends at a deadline. Blocks: run it off the window's thread. Errors are
// std::runtime_error with a message for the guard.
struct CupsJob
{
    QString queue;
    QString title;
    QByteArray format; // CUPS_FORMAT_RAW, CUPS_FORMAT_PDF, ...
    QByteArray document;
    QList<QPair<QByteArray, QByteArray>> options; // "copies", "2", ...
    // A stopped queue keeps the job until someone starts the printer: a label that would
    // come out hours later is refused instead, and one the printer stops on after taking
    // it is cancelled; a report is sent and reported as waiting.
    bool refuseStoppedQueue = false;
    // How long the job is followed once the server has it: long enough for a printer that
    // fails at once (no paper, out of reach) to be seen doing so.
    std::chrono::milliseconds followFor{5000};

    enum class Outcome
    {
        Printed,    // the job is completed: the printer took all of it
        Printing,   // still being printed when the following ended, with no fault reported
        Waiting,    // the queue holds it: printer stopped or in error, or the job held
        Unconfirmed // the server took the job and then stopped answering about it
    };
    struct Result
    {
        Outcome outcome;
        QString why; // for Waiting and Unconfirmed: what the server says, for the guard
    };
    // Submits the job and follows it for followFor (within the deadline). A job the
    // printer aborts or that is cancelled is an error.
    Result submit(const Deadline& deadline) const;

    // The print server this program talks to, as the guard would name it.
    static QString serverName();
    // The server's queues; throws when the server cannot be reached or does not answer
    // by the deadline. Blocks like submit().
    static QStringList queues(const Deadline& deadline);
};
