/*
 * Classifies a DatabaseError by its SQLSTATE and its status codes, for callers deciding whether to
 * reconnect or retry.
 */
#include "data/DatabaseError.h"

#include <ibase.h>

#include <algorithm>

namespace db {

bool DatabaseError::hasCode(std::intptr_t code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

bool DatabaseError::connectionLost() const
{
    // SQLSTATE class 08 is a connection exception, which includes the 08000 given to givenUp() and
    // inDoubt() errors.
    if (m_sqlState.compare(0, 2, "08") == 0)
        return true;
    static const std::intptr_t gone[] = {
        isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,  isc_conn_lost,
        isc_shutdown,      isc_shutinprog,   isc_att_shutdown,  isc_net_server_shutdown, isc_bad_db_handle,
    };
    return std::any_of(std::begin(gone), std::end(gone), [this](std::intptr_t c) { return hasCode(c); });
}

bool DatabaseError::concurrentConflict() const
{
    // 40001 is the standard serialization-failure state.
    return m_sqlState == "40001" || hasCode(isc_update_conflict) || hasCode(isc_deadlock) ||
           hasCode(isc_lock_conflict);
}

} // namespace db
