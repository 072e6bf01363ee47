#pragma once

#include <chrono>

// A point in time after which a delivery gives up; the time left, for poll() and the
// print server's waits.
class Deadline
{
public:
    explicit Deadline(std::chrono::milliseconds budget)
        : m_budget(budget), m_end(std::chrono::steady_clock::now() + budget)
    {}

    bool passed() const { return std::chrono::steady_clock::now() >= m_end; }
    // Milliseconds left, at least 0; fits poll()'s timeout.
    int leftMs() const
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now());
        return left.count() > 0 ? int(left.count()) : 0;
    }
    // The whole budget in seconds, rounded up, for messages.
    long long seconds() const { return (m_budget.count() + 999) / 1000; }

private:
    std::chrono::milliseconds m_budget;
    std::chrono::steady_clock::time_point m_end;
};
