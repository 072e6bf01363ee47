#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {

// The one error type of the data layer: the engine's message, its SQLSTATE, and the
// client's error codes in the order the status vector gave them.
class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(const std::string& message, std::string sqlState = {},
                  std::vector<std::intptr_t> codes = {}, std::string constraint = {})
        : std::runtime_error(message), m_sqlState(std::move(sqlState)), m_codes(std::move(codes)),
          m_constraint(std::move(constraint))
    {}

    // A call given up because the server did not answer in time or the guard pressed Esc:
    // its connection was abandoned, and whatever it sent may or may not have been done.
    static DatabaseError givenUp(const std::string& message)
    {
        DatabaseError e(message, "08000");
        e.m_givenUp = true;
        return e;
    }
    bool givenUp() const { return m_givenUp; }
    // A write whose reply was lost, and the server could not be reached to tell whether
    // it was stored.
    static DatabaseError inDoubt(const std::string& message)
    {
        DatabaseError e(message, "08000");
        e.m_inDoubt = true;
        return e;
    }
    bool inDoubt() const { return m_inDoubt; }

    const std::string& sqlState() const { return m_sqlState; }
    const std::vector<std::intptr_t>& codes() const { return m_codes; }
    bool hasCode(std::intptr_t code) const;
    // The key a unique or primary key violation names, else empty.
    const std::string& constraint() const { return m_constraint; }

    // The attachment is unusable: the server went away, the network broke, the
    // database was shut down or the call was given up. Nothing more can run on it.
    bool connectionLost() const;
    // Another transaction held or changed the same row; running the same work again
    // in a new transaction may well succeed.
    bool concurrentConflict() const;

private:
    std::string m_sqlState;
    std::vector<std::intptr_t> m_codes;
    std::string m_constraint;
    bool m_givenUp = false;
    bool m_inDoubt = false;
};

} // namespace db
