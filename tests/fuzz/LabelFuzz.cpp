// The badge label over arbitrary field texts: always exactly 25 lines ended by CR LF, the
// fixed lines unchanged, no command or control character from a field left unescaped, and
// every field decoding back to its text. Input: a byte choosing how the fields are read
// (Windows-1252 bytes or UTF-8), then name, document, locality and date between zero bytes.
#include "FuzzSupport.h"

#include "config/Win1252.h"
#include "labels/ZebraLabel.h"

#include <stdexcept>

namespace {

// The label's trim: blanks and control characters at both ends.
QString trimmed(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

bool forbiddenInField(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return c == '^' || c == '~' || b < 0x20 || b == 0x7F;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text a printer shows for a field line: `head`, then ^FD text ^FS or ^FH^FD text
// with _XX escapes ^FS. Aborts when the line has another form.
QByteArray fieldOf(const QByteArray& line, const QByteArray& head)
{
    FUZZ_CHECK(line.startsWith(head));
    FUZZ_CHECK(line.endsWith("^FS"));
    QByteArray body = line.mid(head.size(), line.size() - head.size() - 3);
    const bool escaped = body.startsWith("^FH");
    if (escaped)
        body = body.mid(3);
    FUZZ_CHECK(body.startsWith("^FD"));
    body = body.mid(3);
    for (const char c : body)
        FUZZ_CHECK(!forbiddenInField(c));
    if (!escaped)
        return body;
    QByteArray text;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != '_') {
            text += body[i];
            continue;
        }
        FUZZ_CHECK(i + 2 < body.size());
        const int high = hexValue(body[i + 1]), low = hexValue(body[i + 2]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        text += char(high << 4 | low);
        i += 2;
    }
    return text;
}

QList<QByteArray> linesOf(const QByteArray& label)
{
    FUZZ_CHECK(label.endsWith("\r\n"));
    QList<QByteArray> lines = label.left(label.size() - 2).split('\n');
    for (QByteArray& line : lines) {
        if (&line != &lines.last()) {
            FUZZ_CHECK(line.endsWith('\r'));
            line.chop(1);
        }
        FUZZ_CHECK(!line.contains('\r'));
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const QList<QByteArray> plain =
        linesOf(ZebraLabel{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("L"), QStringLiteral("D")}
                    .bytes());
    if (size < 1)
        return 0;
    const bool utf8 = data[0] & 1;
    const QList<QByteArray> parts = splitInput(data + 1, size - 1, 4);
    auto text = [&](const QByteArray& bytes) {
        return utf8 ? QString::fromUtf8(bytes) : Win1252::decode(bytes);
    };
    const ZebraLabel label{text(parts[0]), text(parts[1]), text(parts[2]), text(parts[3])};

    QByteArray bytes;
    try {
        bytes = label.bytes();
    } catch (const std::runtime_error&) {
        // A character without a Windows-1252 byte: refused, nothing printed.
        return 0;
    }
    const QList<QByteArray> lines = linesOf(bytes);
    FUZZ_CHECK(lines.size() == 25);

    const struct
    {
        int line;
        const char* head;
        QString value;
    } fields[] = {
        {8, "^FO026,018^A0N,30,30", trimmed(label.nome)},
        {13, "^FO096,060^A0N,30,25", trimmed(label.docto)},
        {14, "^FO026,090^A0N,30,25", trimmed(label.localidade)},
        {18, "^FO026,213^A0N,30,25", trimmed(label.docto)},
        {21, "^FO312,267^A0N,30,25", label.data},
        {24, "^FO52,308^BCN,55,Y,N", label.docto},
    };
    QList<int> variable;
    for (const auto& f : fields) {
        FUZZ_CHECK(fieldOf(lines[f.line - 1], f.head) == Win1252::encode(f.value));
        variable.append(f.line);
    }
    for (int i = 0; i < 25; ++i)
        if (!variable.contains(i + 1))
            FUZZ_CHECK(lines[i] == plain[i]);
    return 0;
}
