// The configuration reader and the boolean text over arbitrary files. The input is the
// file, a zero byte, then the section and key looked up, separated by another zero byte.
#include "FuzzSupport.h"

#include "config/BoolText.h"
#include "config/IniFile.h"
#include "config/RegionalFormats.h"

#include <QLocale>

#include <stdexcept>

namespace {

// Letter case flipped for ASCII letters only: the rule the reader promises.
QString flipCase(const QString& text)
{
    QString flipped = text;
    for (QChar& c : flipped) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
        else if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + 32));
    }
    return flipped;
}

void checkBool(const QString& text, const RegionalFormats& formats)
{
    try {
        const bool value = boolFromText(text, formats);
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            FUZZ_CHECK(value);
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            FUZZ_CHECK(!value);
    } catch (const std::runtime_error&) {
        // Not boolean text: reported to the guard at start-up.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const RegionalFormats brazilian = RegionalFormats::brazilian();
    static const RegionalFormats plain(QLocale::c(), QStringLiteral("dd/MM/yyyy"),
                                       QStringLiteral("hh:mm:ss"));

    const QList<QByteArray> parts = splitInput(data, size, 3);
    const IniFile ini = IniFile::fromBytes(parts[0]);
    const QString section = QString::fromUtf8(parts[1]);
    const QString key = QString::fromUtf8(parts[2]);

    const QString value = ini.readString(section, key);
    // Only blanks and tabs are trimmed: a value keeps any other character at its ends.
    const auto blankOrTab = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t');
    };
    FUZZ_CHECK(value.isEmpty() || (!blankOrTab(value.front()) && !blankOrTab(value.back())));
    FUZZ_CHECK(ini.readString(flipCase(section), flipCase(key)) == value);

    // Every value is also tried as the boolean setting; an empty one must be an error.
    for (const RegionalFormats* formats : {&brazilian, &plain}) {
        checkBool(value, *formats);
        bool threw = false;
        try {
            boolFromText(QString(), *formats);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        FUZZ_CHECK(threw);
    }
    return 0;
}
