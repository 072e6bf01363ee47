#pragma once

#include "data/Connection.h"
#include "data/ContingencyRecords.h"

#include <QString>

#include <functional>

#include <vector>

namespace contingency {

class LocalStore;

// The shared server's side of contingency mode: the additive tables that record which
// journal entries were applied and their conflicts, applying one entry, and reading
// what the desk's copy keeps. Runs on whichever thread owns `server` (the sender's).

// The applied-ids key: a second insert of the same entry id violates it.
inline constexpr const char* kAppliedKey = "PK_CONTINGENCIA_APLICADA";

// Creates CONTINGENCIA_APLICADA and CONTINGENCIA_CONFLITOS when the database lacks them
// (a database made before contingency mode); the existing tables are not touched.
void ensureServerObjects(db::Connection& server);

struct ApplyResult
{
    bool alreadyApplied = false; // applied by an earlier attempt whose reply was lost
    std::vector<ConflictRecord> conflicts;
};

// Applies one entry in one transaction with the insert of its id into
// CONTINGENCIA_APLICADA, through the procedures the desk calls. Conflicts are settled by
// rule and listed on the server: the visit is always kept; a badge return the server has
// already settled keeps the server's first exit; a visitor field changed on both sides
// takes the desk's value, the server's is kept in the description. Throws DatabaseError.
ApplyResult applyEntry(db::Connection& server, const JournalEntry& entry, const QString& portaria);

struct RefreshResult
{
    int visitors = 0;
    int openVisits = 0;
};

// Brings the desk's copy up to date: the visitors of visits since the last refresh (the
// last `days` days on the first one), photos scaled by `scale`, and the open badges.
// When `cancelled` answers true it stops between two visitors, leaving the refresh mark
// where it was (the next refresh starts over from there).
RefreshResult refreshCopy(db::Connection& server, LocalStore& local, int days, const PhotoScaler& scale,
                          const std::function<bool()>& cancelled = {});

} // namespace contingency
