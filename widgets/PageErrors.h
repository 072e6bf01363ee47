#pragma once

#include "config/Messages.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>
#include <utility>

// A page the preview cannot draw (a photograph the database failed to give) shows blank on
// the screen; the error goes to the standard error box once per preview, from the event
// loop, since pages are drawn from paint events and model calls. Printing or saving that
// page fails with the error.
class PageErrors : public QObject
{
public:
    using QObject::QObject;

    void report(const std::exception& error)
    {
        if (std::exchange(m_reported, true))
            return;
        const QString text = QString::fromUtf8(error.what());
        QTimer::singleShot(0, this, [text] { showStandardError(text); });
    }

private:
    bool m_reported = false;
};
