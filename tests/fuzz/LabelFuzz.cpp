// The badge label over arbitrary field texts: always exactly 26 lines (25 without ^CI27)
// ended by CR LF, the fixed lines unchanged, no command or control character from a field
// left unescaped, each text field a start of its text (controls as blanks) at a font width
// between the narrowest and the usual one, and the barcode (its bars narrowed or not)
// decoding back to the document.
// Input: a byte choosing how the fields are read (Windows-1252 bytes or UTF-8) and whether
// ^CI27 is sent, then name, document, locality and date between zero bytes.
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

QString blanked(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return text;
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

QByteArray fieldData(const QByteArray& line, const QByteArray& head);

// The text a printer shows for a field line: `head`, then ^FD text ^FS or ^FH^FD text
// with _XX escapes ^FS. Aborts when the line has another form.
QByteArray fieldOf(const QByteArray& line, const QByteArray& head)
{
    FUZZ_CHECK(line.startsWith(head));
    return fieldData(line, head);
}

// A text field of font 0 whose width the builder chose: `origin` + "^A0N,30," + width.
QByteArray fittedFieldOf(const QByteArray& line, const QByteArray& origin, int usualWidth)
{
    const QByteArray font = origin + "^A0N,30,";
    FUZZ_CHECK(line.startsWith(font));
    qsizetype end = font.size();
    while (end < line.size() && line[end] >= '0' && line[end] <= '9')
        ++end;
    const int width = line.mid(font.size(), end - font.size()).toInt();
    FUZZ_CHECK(width >= 18 && width <= usualWidth);
    return fieldData(line, line.left(end));
}

// What a printer makes of ^BC data: ">0" is ">", ">1" DEL, ">6" FNC4 (next character
// plus 0x80); no other invocation code may appear.
QByteArray scannedBarcode(const QByteArray& data)
{
    QByteArray text;
    bool fnc4 = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '>') {
            FUZZ_CHECK(i + 1 < data.size());
            const char code = data[++i];
            if (code == '6') {
                FUZZ_CHECK(!fnc4);
                fnc4 = true;
                continue;
            }
            FUZZ_CHECK(code == '0' || code == '1');
            c = code == '0' ? '>' : '\x7F';
        }
        text += fnc4 ? char(c + 0x80) : c;
        fnc4 = false;
    }
    FUZZ_CHECK(!fnc4);
    return text;
}

QByteArray fieldData(const QByteArray& line, const QByteArray& head)
{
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
    if (size < 1)
        return 0;
    const bool utf8 = data[0] & 1;
    const bool ci27 = !(data[0] & 2);
    ZebraLabel reference{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("L"), QStringLiteral("D")};
    reference.ci27 = ci27;
    const QList<QByteArray> plain = linesOf(reference.bytes());
    const QList<QByteArray> parts = splitInput(data + 1, size - 1, 4);
    auto text = [&](const QByteArray& bytes) {
        return utf8 ? QString::fromUtf8(bytes) : Win1252::decode(bytes);
    };
    ZebraLabel label{text(parts[0]), text(parts[1]), text(parts[2]), text(parts[3])};
    label.ci27 = ci27;

    QByteArray bytes;
    try {
        bytes = label.bytes();
    } catch (const std::runtime_error&) {
        // A character without a Windows-1252 byte, or a document whose barcode would run
        // past the frame: refused, nothing printed.
        return 0;
    }
    const QList<QByteArray> lines = linesOf(bytes);
    const int shift = ci27 ? 1 : 0; // lines after the two ^XA move down one with ^CI27
    FUZZ_CHECK(lines.size() == 25 + shift);

    const struct
    {
        int line; // without ^CI27
        const char* origin;
        int usualWidth;
        QString value;
    } texts[] = {
        {8, "^FO026,018", 30, label.nome},
        {13, "^FO096,060", 25, label.docto},
        {14, "^FO026,090", 25, label.localidade},
        {18, "^FO026,213", 25, label.docto},
    };
    QList<int> variable;
    for (const auto& t : texts) {
        const QByteArray shown = fittedFieldOf(lines[t.line - 1 + shift], t.origin, t.usualWidth);
        const QByteArray full = Win1252::encode(trimmed(blanked(t.value)));
        FUZZ_CHECK(full.startsWith(shown));
        FUZZ_CHECK(!shown.endsWith(' '));
        variable.append(t.line + shift);
    }
    FUZZ_CHECK(fieldOf(lines[20 + shift], "^FO312,267^A0N,30,25") == Win1252::encode(blanked(label.data)));
    variable.append(21 + shift);
    QByteArray expectedBarcode;
    for (const char c : Win1252::encode(label.docto)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 || b >= 0xA0)
            expectedBarcode += c;
    }
    // A long document's barcode is drawn with narrower bars.
    const QByteArray& barcodeLine = lines[23 + shift];
    const QByteArray barcodeHead =
        barcodeLine.startsWith("^FO52,308^BY1") ? "^FO52,308^BY1^BCN,55,Y,N" : "^FO52,308^BCN,55,Y,N";
    FUZZ_CHECK(scannedBarcode(fieldOf(barcodeLine, barcodeHead)) == expectedBarcode);
    variable.append(24 + shift);
    if (barcodeLine.startsWith("^FO52,308^BY1")) {
        FUZZ_CHECK(lines[24 + shift] == "^BY2^XZ"); // the usual width back for the next label
        variable.append(25 + shift);
    }
    for (int i = 0; i < lines.size(); ++i)
        if (!variable.contains(i + 1))
            FUZZ_CHECK(lines[i] == plain[i]);
    return 0;
}
