#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// Delivers the label's bytes to what PortaEtiqueta names:
// - "cups:QUEUE": one raw job on that queue of the print server (CUPS_SERVER or the
//   system's client configuration);
// - "tcp://host[:port]": the printer's raw port (9100 by default), delivered once the
//   printer has acknowledged every byte, whether or not it then closes the connection;
// - anything else: a file name, an ordinary file (truncated) or a device file such as a
//   USB or serial printer port.
// Nothing waits past the deadline: a printer that takes no bytes, a FIFO nobody reads,
// an address that does not answer, a name server that does not reply end in an error.
// Errors are std::runtime_error with a message for the guard naming the destination.
// Runs on any thread.
class LabelDestination
{
public:
    static void send(const QString& destination, const QByteArray& bytes, std::chrono::milliseconds deadline);

    // "tcp://host[:port]" or "tcp://[IPv6]:port" taken apart without the network. The
    // host is left for the system's resolver to read; a user part, query, fragment, path,
    // empty or out-of-range port, a bracketed host that is no IPv6 address, or anything
    // trailing is refused (std::runtime_error naming the destination).
    struct RawPort
    {
        QByteArray host; // without brackets
        QByteArray port; // decimal, 9100 when none is given
        bool ipv6Literal = false;
    };
    static RawPort rawPort(const QString& destination);

    static constexpr std::chrono::seconds kDeadline{10};
};
