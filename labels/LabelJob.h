#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <thread>

// Sends one label at a time on a thread of its own, so the window keeps painting and
// taking input while a printer runs into the deadline. finished() comes back on the
// object's thread.
class LabelJob : public QObject
{
    Q_OBJECT

public:
    explicit LabelJob(QObject* parent = nullptr);
    // Waits for a label still under way, which ends by its deadline.
    ~LabelJob() override;

    bool busy() const { return m_busy; }
    // Starts sending; a job already under way is an error (the caller lets one run).
    void start(const QString& destination, const QByteArray& bytes, std::chrono::milliseconds deadline);

Q_SIGNALS:
    // An empty error: the destination took the label.
    void finished(const QString& error);

private:
    std::thread m_thread;
    bool m_busy = false; // set and cleared on the object's thread only
};
