#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace db {

// A write whose outcome the guard must hear: the visit insert and the badge return, with
// the look that settles a lost reply. The program should not end while one runs: the
// application asks running() when it is told to end, and hears each one end through the
// hook, so that it can wait for it or leave a line naming what may be in doubt.
class CriticalWrite
{
public:
    enum class Outcome
    {
        Stored,
        NotStored,
        InDoubt
    };

    // `what` names the record well enough to find it (document, badge, gatehouse, time).
    explicit CriticalWrite(QString what);
    // Ends it, then runs the hook with its outcome (InDoubt unless settled).
    ~CriticalWrite();
    CriticalWrite(const CriticalWrite&) = delete;
    CriticalWrite& operator=(const CriticalWrite&) = delete;

    void settle(Outcome outcome) { m_outcome = outcome; }

    // What the writes running now are about; any thread.
    static QStringList running();

    // Runs on the thread that ends a write, once it no longer counts as running. One hook:
    // the application installs it; an empty function removes it.
    using EndHook = std::function<void(const QString& what, Outcome outcome)>;
    static void setEndHook(EndHook hook);

private:
    QString m_what;
    Outcome m_outcome = Outcome::InDoubt;
};

} // namespace db
