/*
 * Checks how IniFile reads one key from one section. Each case writes its bytes to Conexao.ini in
 * a temporary folder. It then reads the value both from the file and from the same bytes through
 * fromBytes, and both must give the same UTF-8 result. The cases cover letter case, trimming, the
 * first of two equal keys winning, line endings, byte order marks, and values in either UTF-8 or
 * the Windows code page. Two further tests go through every byte from 0x80 to 0x9F and read a file
 * that does not exist.
 */
#include "config/IniFile.h"
#include "config/Win1252.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct IniCase
{
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

class IniFileTest : public ::testing::TestWithParam<IniCase>
{};

TEST_P(IniFileTest, ReadsWithProfileRules)
{
    const IniCase& c = GetParam();
    // QTemporaryDir deletes the folder and the file when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Conexao.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    // Closing flushes the bytes to disk before IniFile opens the path.
    file.close();
    EXPECT_EQ(IniFile(path).readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key)),
              QString::fromUtf8(c.expected));
    // The bytes alone, as the fuzz target reads them, follow the same rules.
    EXPECT_EQ(
        IniFile::fromBytes(c.content).readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key)),
        QString::fromUtf8(c.expected));
}

// Expected values are given as UTF-8 bytes. The same accented text stored in either encoding must
// read the same. A key that is missing, misplaced or commented out reads as empty.
const IniCase kCases[] = {
    {"plain", "[Vexorin]\nServer=srv01\n", "Vexorin", "Server", "srv01"},
    {"lowerCaseKeyAndSection", "[vexorin]\nserver=srv01\n", "Vexorin", "Server", "srv01"},
    {"blanksAroundValue", "[Vexorin]\n  Server =   srv01  \n", "Vexorin", "Server", "srv01"},
    {"firstOfTwoEqualKeysCounts", "[Vexorin]\nServer=a\nSERVER=b\n", "Vexorin", "Server", "a"},
    {"keyOfAnotherSection", "[Parametros]\nServer=a\n", "Vexorin", "Server", ""},
    {"missingKey", "[Vexorin]\nDatabase=x\n", "Vexorin", "Server", ""},
    {"crlfLines", "[Vexorin]\r\nDatabase=C:\\dados\\v.fdb\r\n", "Vexorin", "Database", "C:\\dados\\v.fdb"},
    {"valueWithEquals", "[P]\nK=a=b\n", "P", "K", "a=b"},
    {"emptyValue", "[P]\nK=\n", "P", "K", ""},
    {"ansiAccents", "[Parametros]\nNomePortaria=Port\xe3o Sul\n", "Parametros", "NomePortaria",
     "Port\xc3\xa3o Sul"},
    {"utf8Accents", "[Parametros]\nNomePortaria=Port\xc3\xa3o Sul\n", "Parametros", "NomePortaria",
     "Port\xc3\xa3o Sul"},
    {"keyBeforeAnySection", "K=1\n[P]\n", "P", "K", ""},
    {"commentLine", "[P]\n;K=1\nK=2\n", "P", "K", "2"},
    // What Windows editors write: the ANSI code page's punctuation used to decode as
    // invisible control characters, and a trailing ellipsis went as a line separator.
    {"ansiDashAndQuotes", "[Parametros]\nNomePortaria=Port\xe3o \x96 \x93Sul\x94 d\x92\xc1gua \x80\n",
     "Parametros", "NomePortaria",
     "Port\xc3\xa3o \xe2\x80\x93 \xe2\x80\x9cSul\xe2\x80\x9d d\xe2\x80\x99\xc3\x81gua \xe2\x82\xac"},
    {"ansiTrailingEllipsis", "[P]\nK=Aguarde\x85\n", "P", "K", "Aguarde\xe2\x80\xa6"},
    {"utf8TrailingNextLine", "[P]\nK=a\xc2\x85\n", "P", "K", "a\xc2\x85"},
    {"utf8ByteOrderMark", "\xef\xbb\xbf[Vexorin]\nServer=srv01\n", "Vexorin", "Server", "srv01"},
    {"byteOrderMarkThenAnsi", "\xef\xbb\xbf[P]\nK=\x80\n", "P", "K", "\xe2\x82\xac"},
    {"loneCarriageReturnStays", "[P]\nK=a\rb\r\n", "P", "K", "a\rb"},
    {"tabsAroundValue", "[P]\nK=\t a \t\n", "P", "K", "a"},
    {"otherSpacesStay", "[P]\nK=a\xc2\xa0\n", "P", "K", "a\xc2\xa0"},
    {"lastLineWithoutLineEnd", "[P]\r\nK=v\r", "P", "K", "v"},
};

// Each case's name becomes its test name, so it must stay unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IniFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, EveryAnsiByteFrom0x80To0x9FReadsAsItsWindowsCharacter)
{
    for (int b = 0x80; b <= 0x9F; ++b) {
        QByteArray content("[P]\nK=<");
        content += char(b);
        content += ">\n";
        const QString value =
            IniFile::fromBytes(content).readString(QStringLiteral("P"), QStringLiteral("K"));
        // The expected value is built with Win1252::decode. This ties IniFile to that decoder byte
        // for byte, and each byte is wrapped in angle brackets so trimming cannot hide it.
        EXPECT_EQ(value, QStringLiteral("<") + Win1252::decode(QByteArray(1, char(b))) + QStringLiteral(">"))
            << std::hex << b;
        // The 27 bytes Windows defines are printable characters, not C1 controls.
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        // The five listed bytes are undefined in the code page and must decode as control
        // characters; every other byte in the range must not.
        EXPECT_EQ(value.at(1).category() == QChar::Other_Control, undefined) << std::hex << b;
    }
}

TEST(IniFile, MissingFileReadsEmpty)
{
    // A file that cannot be opened gives a null string, not an exception.
    EXPECT_EQ(IniFile(QStringLiteral("/nonexistent/Conexao.ini"))
                  .readString(QStringLiteral("Vexorin"), QStringLiteral("Server")),
              QString());
}

} // namespace
