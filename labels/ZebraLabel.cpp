#include "labels/ZebraLabel.h"

#include "config/Win1252.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>

namespace {

// Blanks and control characters at both ends, as the label's trim understands them.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

// A line break or tab read from the database would print as a box: a text field shows a
// blank in its place.
QString controlsAsBlanks(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

constexpr char kEscape = '_'; // ^FH's default escape character

// Bytes a field may not carry as they are: the printer's command characters, and the
// control characters, whose CR or LF would split the label's line.
bool mustEscape(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return c == '^' || c == '~' || b < 0x20 || b == 0x7F;
}

void appendEscaped(QByteArray& out, char c)
{
    out += kEscape;
    out += QByteArray(1, c).toHex().toUpper();
}

// head + "^FD" + data + "^FS". Data holding "^" or "~" would otherwise start a printer
// command, and a control character could break the label's line; such data goes out
// under ^FH with those bytes (and the escape character itself) as _XX.
QByteArray dataField(const QByteArray& head, const QByteArray& data)
{
    QByteArray line(head);
    if (std::none_of(data.begin(), data.end(), mustEscape)) {
        line += "^FD" + data + "^FS";
        return line;
    }
    line += "^FH^FD";
    for (const char c : data) {
        if (mustEscape(c) || c == kEscape)
            appendEscaped(line, c);
        else
            line += c;
    }
    line += "^FS";
    return line;
}

// Advance of each Windows-1252 character of font 0 from 0x20 on, in thousandths of the
// font's width, as the ZPL renderer of scripts/render-label.sh draws it (Helvetica-like
// proportions, a little wider than the printer's condensed face). Bytes 0x7F-0x9F count
// as the widest letters.
constexpr std::array<short, 224> kFont0Advance = {
    250, 333, 333, 500, 500, 833, 667, 250, 333, 333, 500, 500, 333, 800, 333, 278, // 0x20
    500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 500, 500, 500, 500, // 0x30
    833, 557, 557, 557, 610, 500, 500, 610, 610, 278, 443, 557, 500, 778, 610, 610, // 0x40
    557, 610, 610, 557, 500, 610, 557, 833, 557, 557, 500, 333, 250, 333, 500, 500, // 0x50
    333, 500, 500, 443, 500, 500, 278, 500, 500, 278, 278, 443, 278, 778, 500, 500, // 0x60
    500, 500, 333, 443, 278, 500, 443, 667, 443, 443, 388, 273, 250, 273, 500, 834, // 0x70
    834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, // 0x80
    834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, 834, // 0x90
    250, 333, 500, 500, 500, 500, 250, 500, 333, 830, 300, 500, 500, 457, 830, 333, // 0xA0
    400, 500, 300, 300, 333, 500, 550, 333, 333, 300, 300, 500, 750, 750, 750, 500, // 0xB0
    557, 557, 557, 557, 557, 557, 778, 557, 500, 500, 500, 500, 278, 278, 278, 278, // 0xC0
    610, 610, 610, 610, 610, 610, 610, 500, 610, 610, 610, 610, 610, 557, 557, 500, // 0xD0
    500, 500, 500, 500, 500, 500, 722, 443, 500, 500, 500, 500, 278, 278, 278, 278, // 0xE0
    500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 443, 500, 443, // 0xF0
};

// Estimated width in dots of `text` in font 0 of the given character width, with 5 %
// to spare: the printer's face is not the renderer's, and a field must never reach the
// next one.
int estimatedWidth(const QByteArray& text, int fontWidth)
{
    long thousandths = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        thousandths += b < 0x20 ? kFont0Advance[0] : kFont0Advance[b - 0x20];
    }
    return int((thousandths * fontWidth * 105 + 99'999) / 100'000);
}

// Where a variable text of font 0 goes and how much room it has before the next element.
struct TextPlace
{
    const char* origin; // "^FOx,y"
    int height;
    int width;    // the font width the label has always used
    int minWidth; // narrower than this a condensed face becomes hard to read
    int room;     // dots from the origin to the next element, less a small gap
};

// Name: up to the title at x 356. Document and locality: up to the vertical rule at 496.
constexpr TextPlace kName{"^FO026,018", 30, 30, 18, 356 - 26 - 6};
constexpr TextPlace kDoctoTop{"^FO096,060", 30, 25, 18, 496 - 96 - 6};
constexpr TextPlace kLocalidade{"^FO026,090", 30, 25, 18, 496 - 26 - 6};
constexpr TextPlace kDoctoBottom{"^FO026,213", 30, 25, 18, 496 - 26 - 6};

// The text field at its place: the widest font width from the usual one down to the
// minimum at which the text fits; at the minimum, the longest start that fits (no
// ellipsis, no blank left at the cut).
QByteArray fittedField(const TextPlace& place, const QString& value)
{
    QByteArray text = Win1252::encode(trimBlanks(controlsAsBlanks(value)));
    int width = place.width;
    while (width > place.minWidth && estimatedWidth(text, width) > place.room)
        --width;
    while (!text.isEmpty() && estimatedWidth(text, width) > place.room)
        text.chop(1);
    while (text.endsWith(' '))
        text.chop(1);
    const QByteArray head = QByteArray(place.origin) + "^A0N," + QByteArray::number(place.height) + ',' +
                            QByteArray::number(width);
    return dataField(head, text);
}

// The document as Code 128 data of ^BC (which starts in subset B):
// - ">" starts an invocation code there ("123>456" scans as "12356"); ">0" is ">" itself.
// - "^", "~" and control characters go hex-escaped under ^FH as in the text fields; the
//   controls stay in the data as before (subset B has no code for them).
// - A character above 0x9F of Windows-1252 (the Latin-1 letters, "Ç", "É") is FNC4
//   (">6") and the character 0x80 below it, Code 128's extended Latin-1; a scanner that
//   knows FNC4 reads the letter, one that does not reads the plain one ("G" for "Ç").
// - 0x80-0x9F ("€", "Š", typographic quotes) have no Latin-1 code: left out.
QByteArray barcodeData(const QString& docto)
{
    QByteArray data;
    for (const char c : Win1252::encode(docto)) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0)
            continue;
        char base = c;
        if (b >= 0xA0) {
            data += ">6";
            base = char(b - 0x80);
        }
        if (base == '>')
            data += ">0";
        else if (base == '\x7F' && b >= 0xA0)
            data += ">1"; // DEL in subset B, the base of "ÿ"
        else
            data += base;
    }
    return data;
}

// Code 128 width as ^BC without a mode draws it: it starts in subset B and stays there
// (no switch to subset C for digits), so each data character is one symbol of 11
// modules and an accented letter two (FNC4 and the letter). A control character is
// counted as two, for a shift the printer may need. Start and check symbol 11 modules
// each, stop 13.
int barcodeModules(const QString& docto)
{
    int symbols = 0;
    for (const char c : Win1252::encode(docto)) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0)
            continue; // left out of the data
        symbols += b >= 0xA0 || b < 0x20 ? 2 : 1;
    }
    return 11 * (symbols + 2) + 13;
}

// The barcode from x 52 must end, with a scanner's quiet zone of 10 modules after it,
// before the frame's right line (768 wide from x 16, 2 thick). Its left quiet zone runs
// to the frame's left line.
constexpr int kBarcodeX = 52;
constexpr int kBarcodeRoom = 16 + 768 - 2 - kBarcodeX;
constexpr int kQuietModules = 10;
constexpr int kUsualModule = 2; // ^BY's initial module width, which the label has always used
static_assert(kBarcodeX - (16 + 2) >= kQuietModules * kUsualModule);

// The module width of the barcode: the usual one where the document fits, otherwise the
// widest narrower one down to one dot. Narrower than that, or cut by the frame, a
// barcode cannot be scanned, so the label is refused instead.
int barcodeModule(const QString& docto)
{
    const int modules = barcodeModules(docto);
    int module = kUsualModule;
    while (module > 0 && module * (modules + kQuietModules) > kBarcodeRoom)
        --module;
    if (module == 0)
        throw std::runtime_error(
            QStringLiteral("O documento \"%1\" é longo demais para o código de barras da etiqueta: nem "
                           "com as barras mais finas ele cabe na moldura, e um código cortado não pode ser "
                           "lido. A etiqueta não foi impressa.")
                .arg(docto)
                .toStdString());
    return module;
}

QByteArray barcodeField(const QString& docto, int module)
{
    QByteArray head = "^FO" + QByteArray::number(kBarcodeX) + ",308";
    if (module != kUsualModule)
        head += "^BY" + QByteArray::number(module);
    head += "^BCN,55,Y,N";
    return dataField(head, barcodeData(docto));
}

// A printer keeps ^BY from one label to the next until it is switched off: a narrowed
// label gives the usual width back at its end, so the next labels print as always.
QByteArray formatEnd(int module)
{
    return module == kUsualModule ? QByteArray("^XZ") : "^BY" + QByteArray::number(kUsualModule) + "^XZ";
}

} // namespace

QByteArray ZebraLabel::bytes() const
{
    const int module = barcodeModule(docto);
    const QByteArray lines[] = {
        "^XA",
        "^XA",
        "^CI27", // Windows-1252
        "^PRC^FS",
        "^LH16,1^FS",
        "^LL424^FS",
        "^PQ1^FS", // one copy
        "^FO016,006^GB768,392,2^FS",
        fittedField(kName, nome),
        "^FO356,018^A0N,25,30^FDIDENTIFICACAO DE VISITANTE^FS",
        "^FO18,048^GB768,0,2^FS",
        "^FO026,060^ADN,18,10^FDDOCTO^FS",
        "^FO512,060^ADN,18,10^FDRES^FS",
        fittedField(kDoctoTop, docto),
        fittedField(kLocalidade, localidade),
        "^FO18,120^GB480,0,2^FS",
        "^FO18,182^GB480,0,2^FS",
        "^FO026,190^ADN,18,10^FDLOTE DO FORN.^FS",
        fittedField(kDoctoBottom, docto),
        "^FO18,243^GB480,0,2^FS",
        "^FO0256,243^GB0,56,2^FS",
        dataField("^FO312,267^A0N,30,25", Win1252::encode(controlsAsBlanks(data))),
        "^FO18,297^GB768,0,2^FS",
        "^FO0496,48^GB0,250,2^FS",
        barcodeField(docto, module), // the document untrimmed
        formatEnd(module),
    };
    static_assert(std::size(lines) == 26);

    QByteArray label;
    for (const QByteArray& line : lines) {
        if (!ci27 && line == "^CI27")
            continue;
        label += line + "\r\n";
    }
    return label;
}
