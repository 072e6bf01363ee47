/*
 * Wraps the Firebird master interface, error statuses, transactions and attachments.
 * checkException turns an error status into a DatabaseError that carries the message, SQLSTATE,
 * codes and violated key. Transactions are started from one of two fixed parameter blocks and roll
 * back unless committed.
 */
#include "data/FbApi.h"

#include <ibase.h>

#include <string>
#include <vector>

namespace db {

Firebird::IMaster* master()
{
    // A function-local static, set once on first use even with several threads calling.
    static Firebird::IMaster* const m = Firebird::fb_get_master_interface();
    return m;
}

void StatusWrapper::checkException(StatusWrapper* status)
{
    if (!status->dirty || !(status->getState() & Firebird::IStatus::STATE_ERRORS))
        return;
    const ISC_STATUS* vector = status->status->getErrors();
    // formatStatus cuts the message to fit the 1024 bytes.
    char text[1024];
    master()->getUtilInterface()->formatStatus(text, sizeof text, status->status);
    // Five SQLSTATE characters plus the terminating zero.
    char sqlState[6] = {};
    fb_sqlstate(sqlState, vector);

    // The codes, and the key named by a unique key violation (its first argument).
    std::vector<std::intptr_t> codes;
    std::string constraint;
    bool wantConstraint = false;
    // The vector is a run of kind and argument pairs ending in isc_arg_end. A unique key violation
    // code followed by a string argument makes that string constraint(). Any other code or a
    // counted string in between drops it.
    for (const ISC_STATUS* p = vector; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        const ISC_STATUS arg = *p++;
        if (kind == isc_arg_gds) {
            codes.push_back(arg);
            wantConstraint = arg == isc_unique_key_violation;
        } else if (kind == isc_arg_cstring) {
            // A counted string takes three words: kind, length, then pointer.
            p++; // a length, then the text
            wantConstraint = false;
        } else if (kind == isc_arg_string && wantConstraint) {
            constraint = reinterpret_cast<const char*>(arg);
            wantConstraint = false;
        }
    }
    throw DatabaseError(text, sqlState, std::move(codes), std::move(constraint));
}

namespace {
const unsigned char kReadOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                      isc_tpb_rec_version};
// The lock timeout is given as a one-byte length, 1, followed by one byte of seconds, so
// kLockTimeoutSeconds must stay at or below 255.
const unsigned char kReadWriteTpb[] = {isc_tpb_version3,   isc_tpb_write,        isc_tpb_concurrency,
                                       isc_tpb_wait,       isc_tpb_lock_timeout, 1,
                                       kLockTimeoutSeconds};
} // namespace

Transaction::Transaction(Firebird::IAttachment* attachment, Access access)
{
    Status st;
    if (access == Access::ReadOnly)
        m_tra.reset(attachment->startTransaction(&st, sizeof kReadOnlyTpb, kReadOnlyTpb));
    else
        m_tra.reset(attachment->startTransaction(&st, sizeof kReadWriteTpb, kReadWriteTpb));
}

Transaction::~Transaction()
{
    rollbackQuietly();
}

Transaction& Transaction::operator=(Transaction&& other) noexcept
{
    if (this != &other) {
        // The transaction this object held is rolled back before it takes the other's.
        rollbackQuietly();
        m_tra = std::move(other.m_tra);
    }
    return *this;
}

void Transaction::rollbackQuietly() noexcept
{
    endQuietly(m_tra, [](Firebird::ITransaction* t, Firebird::CheckStatusWrapper* st) { t->rollback(st); });
}

void Transaction::commit()
{
    Status st;
    m_tra->commit(&st);
    // If commit throws, the handle stays held and the destructor rolls it back.
    m_tra.take(); // commit() released the interface
}

Attachment::~Attachment()
{
    endQuietly(m_att, [](Firebird::IAttachment* a, Firebird::CheckStatusWrapper* st) { a->detach(st); });
}

} // namespace db
