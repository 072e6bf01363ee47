#pragma once

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>

// A broken property is a finding: report it and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// The input's parts between zero bytes, at most `count` of them (the last takes the rest).
inline QList<QByteArray> splitInput(const std::uint8_t* data, size_t size, int count)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (parts.size() + 1 < count) {
        const qsizetype zero = bytes.indexOf('\0', from);
        if (zero < 0)
            break;
        parts.append(bytes.mid(from, zero - from));
        from = zero + 1;
    }
    parts.append(bytes.mid(from));
    while (parts.size() < count)
        parts.append(QByteArray());
    return parts;
}
