// The Windows-1252 codec: every byte string decodes and encodes back to itself, and any
// text either encodes to bytes that decode back to it or is refused with an error.
#include "FuzzSupport.h"

#include "config/Win1252.h"

#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString decoded = Win1252::decode(bytes);
    FUZZ_CHECK(decoded.size() == bytes.size());
    FUZZ_CHECK(Win1252::encode(decoded) == bytes);

    // The same bytes as UTF-16 text, as a window would hand it over.
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * 2);
    try {
        const QByteArray encoded = Win1252::encode(text);
        FUZZ_CHECK(encoded.size() == text.size());
        FUZZ_CHECK(Win1252::decode(encoded) == text);
    } catch (const std::runtime_error&) {
        // Refused: a character without a Windows-1252 byte; nothing is written as "?".
    }
    return 0;
}
