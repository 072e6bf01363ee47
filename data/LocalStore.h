#pragma once

#include "data/Connection.h"
#include "data/ContingencyRecords.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace contingency {

// The desk's own embedded database (a file in the desk's data folder, forced writes on):
// the copy of visitors and open badges kept while the server is up, and the journal of
// what the guard records while it is not. Created with its schema on first open.
//
// One instance belongs to one thread (its calls go through its connection's session,
// with the call deadline); the desk, the sender and the refresh each open their own on
// the same file, and the engine keeps them apart.
class LocalStore
{
public:
    static constexpr int kSchemaVersion = 1;

    explicit LocalStore(QString path);
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    const QString& path() const { return m_path; }
    // Creates the file when missing, then its missing tables; throws DatabaseError, also
    // for a file written by a newer program (a higher schema version).
    void open();
    void close() noexcept;
    int schemaVersion();
    bool forcedWrites();

    // The visitor copy. `fromServer` is the server's row: its photo's hash is kept so
    // the sender can tell a change on the server, then the photo is scaled by `scale`
    // (stored as it is without one).
    void upsertVisitor(const VisitorRecord& fromServer, const PhotoScaler& scale = {});
    std::optional<VisitorRecord> findVisitor(const QString& cpf);
    int visitorCount();

    // When the copy of visitors was last brought up to date, on the server's clock.
    std::optional<QDateTime> lastVisitorRefresh();
    void setLastVisitorRefresh(const QDateTime& serverTime);

    // The open badges as the server listed them, replacing the previous list.
    void replaceOpenVisits(const std::vector<OpenVisitRecord>& rows);
    // The open badges this desk knows: the server's list, less the badges returned in
    // the journal, plus the visits of the journal still open; photos from the copy.
    // Ordered by badge.
    std::vector<OpenVisitRecord> openVisits();

    // Journal. A visitor and its visit go in as two entries in one local transaction;
    // each entry gets a UUID, the desk's local time and the next sequence number.
    struct AppendedVisit
    {
        QString visitorEntry;
        QString visitEntry;
    };
    AppendedVisit appendVisit(const VisitorRecord& visitor, const VisitRecord& visit);
    QString appendBadgeReturn(const BadgeReturnRecord& badge);

    std::vector<JournalEntry> waitingEntries(int max = 0); // in order
    std::vector<JournalEntry> entries();                   // every one, in order
    int waitingCount();
    // The entry is on the server: sent, or conflict when `conflicts` lists any (kept
    // here too; one of each kind per entry).
    void markSent(const QString& entryId, const std::vector<ConflictRecord>& conflicts);
    // A send that failed: the entry stays waiting with the error and one attempt more.
    void noteFailure(const QString& entryId, const QString& error);
    std::vector<ConflictRecord> conflicts(); // oldest first

private:
    void createFile();
    void createSchema();

    QString m_path;
    db::Connection m_connection;
};

} // namespace contingency
