#include "labels/LabelJob.h"

#include "labels/LabelDestination.h"

#include <QMetaObject>

#include <exception>
#include <stdexcept>

LabelJob::LabelJob(QObject* parent) : QObject(parent) {}

LabelJob::~LabelJob()
{
    if (m_thread.joinable())
        m_thread.join();
}

void LabelJob::start(const QString& destination, const QByteArray& bytes, std::chrono::milliseconds deadline)
{
    if (m_busy)
        throw std::logic_error("LabelJob: a label is still being sent");
    if (m_thread.joinable())
        m_thread.join(); // finished already: its result has been delivered
    m_busy = true;
    m_thread = std::thread([this, destination, bytes, deadline] {
        // The sending thread: no widget, no object of the window's thread is touched
        // here; the result goes back as one queued call.
        QString error;
        try {
            LabelDestination::send(destination, bytes, deadline);
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                m_busy = false;
                Q_EMIT finished(error);
            },
            Qt::QueuedConnection);
    });
}
