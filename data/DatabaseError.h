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

    const std::string& sqlState() const { return m_sqlState; }
    const std::vector<std::intptr_t>& codes() const { return m_codes; }
    bool hasCode(std::intptr_t code) const;
    // The key a unique or primary key violation names, else empty.
    const std::string& constraint() const { return m_constraint; }

    // The attachment is unusable: the server went away, the network broke or the
    // database was shut down. Nothing more can run on it.
    bool connectionLost() const;
    // Another transaction held or changed the same row; running the same work again
    // in a new transaction may well succeed.
    bool concurrentConflict() const;

private:
    std::string m_sqlState;
    std::vector<std::intptr_t> m_codes;
    std::string m_constraint;
};

} // namespace db
