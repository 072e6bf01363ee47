#include "labels/ZebraLabel.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

// Returns an empty array when the file cannot be opened, so the golden test fails on its emptiness
// check instead of comparing against nothing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Splits on LF and drops the empty piece after the final LF. It then takes one byte off each line,
// assuming CR LF endings: "^XA\r\n^XZ\r\n" splits into "^XA\r", "^XZ\r" and "", and ends as "^XA"
// and "^XZ".
QList<QByteArray> linesOf(const QByteArray& label)
{
    QList<QByteArray> lines = label.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        line.chop(1); // the CR; the golden test checks the line ends themselves
    return lines;
}

// The shared base label. Its name and locality carry leading and trailing blanks, so the golden
// file also covers how surrounding blanks come out.
const ZebraLabel kVisitor{QStringLiteral("  JOSE CARLOS DE SOUZA "), QStringLiteral("12345678900"),
                          QStringLiteral(" ALMOXARIFADO"), QStringLiteral("11/12/2026")};

TEST(ZebraLabel, MatchesTheGoldenLabelByteForByte)
{
    // VEXORIN_SOURCE_DIR is a compile-time path, so the test finds the golden file from any
    // working directory. The comparison covers every byte, line ends included.
    const QByteArray golden = readFile(QStringLiteral(VEXORIN_SOURCE_DIR "/tests/labels/golden/label.zpl"));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(kVisitor.bytes(), golden);
}

// The what field becomes the generated test name through the instantiation's name lambda, so it
// must hold only letters and digits.
struct LineCase
{
    const char* what;
    ZebraLabel label;
    // 1-based line number and its expected bytes, CR LF left off.
    std::vector<std::pair<int, QByteArray>> lines;
};

class ZebraLabelLines : public ::testing::TestWithParam<LineCase>
{};

TEST_P(ZebraLabelLines, VariableLinesComeOutAsExpected)
{
    const LineCase& c = GetParam();
    const QList<QByteArray> lines = linesOf(c.label.bytes());
    // Guarding the count first keeps lines.at from going out of range when a label gains or loses
    // lines.
    ASSERT_EQ(lines.size(), 26);
    for (const auto& [number, expected] : c.lines)
        EXPECT_EQ(lines.at(number - 1), expected) << "line " << number;
}

const QString kDate = QStringLiteral("01/02/2027");

// Taken together, the cases show the following. Text fields drop blanks at the ends and turn
// control characters into blanks. They escape ^ and ~ as _XX under ^FH, and write accents as
// single bytes. The barcode keeps blanks and hex-escapes control characters. The name width steps
// down from 30 (25 letters give 24, wide letters 21) to 18, where the name is cut without a
// trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZebraLabelLines,
    ::testing::Values(
        LineCase{"BlankBeforeTheNumberKeptOnlyInTheBarcode",
                 {QStringLiteral("ANA"), QStringLiteral(" 4711"), QStringLiteral("PORTARIA"), kDate},
                 {{14, "^FO096,060^A0N,30,25^FD4711^FS"},
                  {19, "^FO026,213^A0N,30,25^FD4711^FS"},
                  {25, "^FO52,308^BCN,55,Y,N^FD 4711^FS"}}},
        LineCase{"NoLocalitySelected",
                 {QStringLiteral("ANA"), QStringLiteral("4711"), QString(), kDate},
                 {{15, "^FO026,090^A0N,30,25^FD^FS"}, {22, "^FO312,267^A0N,30,25^FD01/02/2027^FS"}}},
        LineCase{"AccentsAreSingleWindows1252Bytes",
                 {QStringLiteral("JOÃO DA CONCEIÇÃO"), QStringLiteral("4711"), QStringLiteral("RECEPÇÃO É"),
                  kDate},
                 {{9, "^FO026,018^A0N,30,30^FDJO\xC3O DA CONCEI\xC7\xC3O^FS"},
                  {15, "^FO026,090^A0N,30,25^FDRECEP\xC7\xC3O \xC9^FS"}}},
        LineCase{"UnderscoreWithoutControlCharactersIsLiteral",
                 {QStringLiteral("A_B"), QStringLiteral("X_1"), QStringLiteral("SALA_2"), kDate},
                 {{9, "^FO026,018^A0N,30,30^FDA_B^FS"},
                  {14, "^FO096,060^A0N,30,25^FDX_1^FS"},
                  {25, "^FO52,308^BCN,55,Y,N^FDX_1^FS"}}},
        // A caret used to end the field and start a command of its own (here: end of label).
        LineCase{"CaretInTheNamePrintsAsTyped",
                 {QStringLiteral(" A^XZ_B "), QStringLiteral("4711"), QStringLiteral("PORTARIA"), kDate},
                 {{9, "^FO026,018^A0N,30,30^FH^FDA_5EXZ_5FB^FS"}, {26, "^XZ"}}},
        LineCase{"TildeInTheDocumentIsEscapedInBothTextFieldsAndTheBarcode",
                 {QStringLiteral("ANA"), QStringLiteral(" ~JA"), QStringLiteral("PORTARIA"), kDate},
                 {{14, "^FO096,060^A0N,30,25^FH^FD_7EJA^FS"},
                  {19, "^FO026,213^A0N,30,25^FH^FD_7EJA^FS"},
                  {25, "^FO52,308^BCN,55,Y,N^FH^FD _7EJA^FS"}}},
        LineCase{"CaretsAndTildesInTheLocalityLeaveAccentsAsBytes",
                 {QStringLiteral("ANA"), QStringLiteral("4711"), QStringLiteral("SALÃO ^FS~"), kDate},
                 {{15, "^FO026,090^A0N,30,25^FH^FDSAL\xC3O _5EFS_7E^FS"}}},
        // A line break read from the database printed as a box glyph in the text fields.
        LineCase{"LineBreakInTheNamePrintsAsABlank",
                 {QStringLiteral("JOSE\r\nSILVA"), QStringLiteral("4711"), QStringLiteral("PORTARIA"), kDate},
                 {{9, "^FO026,018^A0N,30,30^FDJOSE  SILVA^FS"},
                  {10, "^FO356,018^A0N,25,30^FDIDENTIFICACAO DE VISITANTE^FS"}}},
        LineCase{"TabAndDeleteInTheLocalityPrintAsBlanks",
                 {QStringLiteral("ANA"), QStringLiteral("4711"), QStringLiteral("SALA\t2\x7F_"), kDate},
                 {{15, "^FO026,090^A0N,30,25^FDSALA 2 _^FS"}}},
        LineCase{"ControlCharactersOfTheDocumentAreBlanksInTextAndKeptInTheBarcode",
                 {QStringLiteral("ANA"), QStringLiteral("47\t11\r\n"), QStringLiteral("PORTARIA"), kDate},
                 {{14, "^FO096,060^A0N,30,25^FD47 11^FS"},
                  {19, "^FO026,213^A0N,30,25^FD47 11^FS"},
                  {25, "^FO52,308^BCN,55,Y,N^FH^FD47_0911_0D_0A^FS"},
                  {26, "^XZ"}}},
        // ">" starts a Code 128 invocation code: "123>456" used to scan as "12356".
        LineCase{"GreaterThanInTheBarcodeIsWrittenAsItsInvocationCode",
                 {QStringLiteral("ANA"), QStringLiteral("AB-12>3"), QStringLiteral("PORTARIA"), kDate},
                 {{14, "^FO096,060^A0N,30,25^FDAB-12>3^FS"},
                  {19, "^FO026,213^A0N,30,25^FDAB-12>3^FS"},
                  {25, "^FO52,308^BCN,55,Y,N^FDAB-12>03^FS"}}},
        LineCase{"LatinLettersInTheBarcodeGoThroughFnc4AndOthersAreLeftOut",
                 {QStringLiteral("ANA"), QStringLiteral("Ç1€¾ÿ"), QStringLiteral("PORTARIA"), kDate},
                 {{25, "^FO52,308^BCN,55,Y,N^FD>6G1>6>0>6>1^FS"}}},
        // From about 21 letters the name ran into the title, and past the frame from 40.
        LineCase{"NameThatFitsKeepsItsWidth",
                 {QStringLiteral("JOSE CARLOS DE SOUZA"), QStringLiteral("4711"), QString(), kDate},
                 {{9, "^FO026,018^A0N,30,30^FDJOSE CARLOS DE SOUZA^FS"}}},
        LineCase{"LongerNameIsDrawnNarrower",
                 {QStringLiteral("JOSE CARLOS DE SOUZA LIMA"), QStringLiteral("4711"), QString(), kDate},
                 {{9, "^FO026,018^A0N,30,24^FDJOSE CARLOS DE SOUZA LIMA^FS"}}},
        LineCase{"WideLettersNarrowTheNameFurther",
                 {QStringLiteral("WALDEMAR MOREIRA WANDERLEY"), QStringLiteral("4711"), QString(), kDate},
                 {{9, "^FO026,018^A0N,30,21^FDWALDEMAR MOREIRA WANDERLEY^FS"}}},
        LineCase{"NameTooLongAtTheNarrowestWidthIsCut",
                 {QStringLiteral("MARIA APARECIDA DOS SANTOS OLIVEIRA DA CONCEIÇÃO"), QStringLiteral("4711"),
                  QString(), kDate},
                 {{9, "^FO026,018^A0N,30,18^FDMARIA APARECIDA DOS SANTOS OLIVEIR^FS"}}},
        LineCase{"CutLeavesNoBlankAtTheEnd",
                 {QStringLiteral("MARIA APARECIDA DOS SANTOS OLIVEI  RA"), QStringLiteral("4711"), QString(),
                  kDate},
                 {{9, "^FO026,018^A0N,30,18^FDMARIA APARECIDA DOS SANTOS OLIVEI^FS"}}},
        LineCase{"LongLocalityIsNarrowedAndCutBeforeTheRule",
                 {QStringLiteral("ANA"), QStringLiteral("4711"),
                  QStringLiteral("ALMOXARIFADO CENTRAL DO BLOCO B - MANUTENCAO INDUSTRIAL"), kDate},
                 {{15, "^FO026,090^A0N,30,18^FDALMOXARIFADO CENTRAL DO BLOCO B - MANUTENCAO IN^FS"}}},
        LineCase{"WideDocumentNarrowsOnlyWhereItsRoomIsShorter",
                 {QStringLiteral("ANA"), QStringLiteral("WWWWWWWWWWWWWWWWWWWW"), QString(), kDate},
                 {{14, "^FO096,060^A0N,30,22^FDWWWWWWWWWWWWWWWWWWWW^FS"},
                  {19, "^FO026,213^A0N,30,25^FDWWWWWWWWWWWWWWWWWWWW^FS"},
                  {25, "^FO52,308^BCN,55,Y,N^FDWWWWWWWWWWWWWWWWWWWW^FS"}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.what); });

TEST(ZebraLabel, Ci27CanBeLeftOutLeavingTheOtherLinesAsTheyWere)
{
    const QList<QByteArray> with = linesOf(kVisitor.bytes());
    ZebraLabel without = kVisitor;
    without.ci27 = false;
    QList<QByteArray> expected = with;
    // ^CI27 is the third line. takeAt both checks that and removes it, leaving what the label
    // without it must equal.
    ASSERT_EQ(expected.takeAt(2), "^CI27");
    EXPECT_EQ(linesOf(without.bytes()), expected);
    EXPECT_EQ(with.mid(0, 2), (QList<QByteArray>{"^XA", "^XA"}));
}

struct BarcodeCase
{
    const char* what;
    QString docto;
    // An empty head marks a case where bytes() must throw instead of printing.
    QByteArray head; // what comes before ^FD on the barcode's line; empty: the label is refused
};

class ZebraLabelBarcodeWidth : public ::testing::TestWithParam<BarcodeCase>
{};

// The usual head has no ^BY, so the printer's default module width applies. The narrow head sets
// ^BY1, one dot per module.
const QByteArray kUsualHead = "^FO52,308^BCN,55,Y,N";
const QByteArray kNarrowHead = "^FO52,308^BY1^BCN,55,Y,N";

// 20 accented letters (each FNC4 and a letter) used to make a barcode about 950 dots
// wide that ran past the 768-dot frame and could not be scanned.
TEST_P(ZebraLabelBarcodeWidth, BarsNarrowUntilTheBarcodeFitsInTheFrame)
{
    const BarcodeCase& c = GetParam();
    ZebraLabel label = kVisitor;
    label.docto = c.docto;
    // For a refused label, the error must name the document in quotes followed by "é longo
    // demais". If bytes() returns at all, that counts as a failure.
    if (c.head.isEmpty()) {
        try {
            label.bytes();
            ADD_FAILURE() << "printed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(
                QString::fromUtf8(e.what()).indexOf(QStringLiteral("\"%1\" é longo demais").arg(c.docto)), -1)
                << e.what();
        }
        return;
    }
    const QList<QByteArray> lines = linesOf(label.bytes());
    ASSERT_EQ(lines.size(), 26);
    // The barcode line gains ^FH only when its data holds an escaped byte, so either form of head
    // is accepted.
    EXPECT_TRUE(lines.at(24).startsWith(c.head + "^FD") || lines.at(24).startsWith(c.head + "^FH^FD"))
        << lines.at(24).toStdString();
    // A printer keeps ^BY for the labels after this one: a narrowed label ends by giving
    // the usual width back.
    EXPECT_EQ(lines.at(25), c.head == kUsualHead ? QByteArray("^XZ") : QByteArray("^BY2^XZ"));
    // Otherwise the narrowing touches the barcode's line only.
    QList<QByteArray> others = lines;
    QList<QByteArray> usual = linesOf(kVisitor.bytes());
    others.removeAt(25);
    usual.removeAt(25);
    others.removeAt(24);
    usual.removeAt(24);
    for (const int documentLine : {19, 14}) { // the document's text fields
        others.removeAt(documentLine - 1);
        usual.removeAt(documentLine - 1);
    }
    EXPECT_EQ(others, usual);
}

// Symbols are counted as the cases show. An accented letter is two (FNC4 plus the letter), so 20
// of them make 40 and narrow, while 14 plus a digit make 29 and fit. A ">" is one, a tab two (28 +
// 2 = 30 narrows), and a character the barcode leaves out none. Thirty-one É make 62 symbols, the
// most that fit at one dot; 63 symbols of any kind are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZebraLabelBarcodeWidth,
    ::testing::Values(
        // At 2 dots a module, 29 symbols and the quiet zone end 2 dots before the frame.
        BarcodeCase{"TwentyNineLettersKeepTheUsualWidth", QString(29, u'A'), kUsualHead},
        BarcodeCase{"ThirtyLettersNarrow", QString(30, u'A'), kNarrowHead},
        BarcodeCase{"TwentyAccentedLettersNarrow", QStringLiteral("ÇÃÉÕÚÂÊÔÀÜÇÃÉÕÚÂÊÔÀÜ"), kNarrowHead},
        BarcodeCase{"FourteenAccentedLettersAndADigitKeepTheUsualWidth", QStringLiteral("ÇÃÉÕÚÂÊÔÀÜÇÃÉÕ1"),
                    kUsualHead},
        BarcodeCase{"GreaterThanSignsAreOneSymbolEach", QString(29, u'>'), kUsualHead},
        BarcodeCase{"CharactersLeftOutOfTheBarcodeTakeNoRoom", QString(29, u'A') + QStringLiteral("€€€"),
                    kUsualHead},
        BarcodeCase{"ControlCharacterCountsAsTwo", QString(28, u'A') + QStringLiteral("\t"), kNarrowHead},
        BarcodeCase{"SixtyTwoSymbolsFitAtOneDot", QString(31, u'É'), kNarrowHead},
        BarcodeCase{"SixtyThreeSymbolsAreRefused", QString(31, u'É') + QStringLiteral("1"), QByteArray()},
        BarcodeCase{"LongDigitsAreRefused", QString(63, u'9'), QByteArray()}),
    [](const ::testing::TestParamInfo<BarcodeCase>& info) { return std::string(info.param.what); });

// What a printer makes of ^BC data in subset B: ^FH escapes first, then ">0" is ">" and
// ">6" is FNC4 (the next character plus 0x80). Any other ">" code is not a character.
std::optional<QByteArray> scanned(const QByteArray& line)
{
    QByteArray head = "^FO52,308^BCN,55,Y,N";
    // A narrowed label puts ^BY1 before ^BC, so the longer head is tried when the line starts with
    // it.
    if (line.startsWith("^FO52,308^BY1^BCN,55,Y,N"))
        head = "^FO52,308^BY1^BCN,55,Y,N";
    if (!line.startsWith(head) || !line.endsWith("^FS"))
        return std::nullopt;
    // Keeps what lies between the head and the closing ^FS.
    QByteArray body = line.mid(head.size(), line.size() - head.size() - 3);
    const bool hex = body.startsWith("^FH");
    // Skips "^FH^FD" (6 bytes) or "^FD" (3 bytes).
    body = body.mid(hex ? 6 : 3);
    QByteArray data;
    // The first pass undoes the ^FH escapes: under ^FH, "_7EJA" becomes "~JA". Without ^FH, an
    // underscore stays literal.
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (hex && body[i] == '_') {
            data += char(QByteArray::fromHex(body.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            data += body[i];
        }
    }
    QByteArray text;
    bool fnc4 = false;
    // The second pass reads the invocation codes. For example, ">6G1>6>0>6>1" yields 0xC7, '1',
    // then '>' + 0x80 = 0xBE, then 0x7F + 0x80 = 0xFF. A ">" at the end reads its code as '\0'
    // and, like any unknown code, makes the line unreadable.
    for (qsizetype i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '>') {
            const char code = i + 1 < data.size() ? data[++i] : '\0';
            if (code == '6') {
                fnc4 = true;
                continue;
            }
            if (code == '0')
                c = '>';
            else if (code == '1')
                c = '\x7F';
            else
                return std::nullopt;
        }
        // FNC4 raises only the next character; the flag is cleared after every emitted byte.
        text += fnc4 ? char(c + 0x80) : c;
        fnc4 = false;
    }
    return text;
}

TEST(ZebraLabel, EveryCharacterAGuardCanTypeScansBackFromTheBarcode)
{
    // The document field upper-cases letters; everything else printable stays as typed.
    QString typeable;
    // Every printable ASCII character except lower case, plus ten accented capitals. Each is tried
    // alone, between digits, three times before a digit, and 31 times. Thirty-one accented letters
    // make 62 symbols, the widest barcode still printed.
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        if (!(c >= u'a' && c <= u'z'))
            typeable += QChar(c);
    }
    typeable += QStringLiteral("ÇÉÃÕÚÂÊÔÀÜ");
    for (const QChar c : typeable) {
        for (const QString& document : {QString(c), QStringLiteral("12") + c + QStringLiteral("34"),
                                        QString(3, c) + QStringLiteral("9"), QString(31, c)}) {
            ZebraLabel label = kVisitor;
            label.docto = document;
            // The expected value is the Latin-1 bytes of the document, which every character tried
            // here has.
            const auto text = scanned(linesOf(label.bytes()).at(24));
            ASSERT_TRUE(text.has_value()) << document.toStdString();
            EXPECT_EQ(*text, document.toLatin1()) << document.toStdString();
        }
    }
}

TEST(ZebraLabel, TextWithoutAWindows1252ByteIsRefused)
{
    ZebraLabel label = kVisitor;
    // The CJK characters have no Windows-1252 byte, so bytes() must throw rather than print
    // something else.
    label.nome = QStringLiteral("ANA 日本");
    EXPECT_THROW(label.bytes(), std::runtime_error);
}

} // namespace
