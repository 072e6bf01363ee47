#include "config/IniFile.h"

#include "config/Win1252.h"

#include <QFile>
#include <QStringDecoder>

IniFile::IniFile(const QString& path)
{
    QFile file(path);
    // Bytes, not text mode: a CR inside a value stays, as it does for fromBytes.
    if (!file.open(QIODevice::ReadOnly))
        return;
    parse(file.readAll());
}

IniFile IniFile::fromBytes(const QByteArray& bytes)
{
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

namespace {

// Windows editors write the ANSI code page, Windows-1252 here, or UTF-8 (Notepad's
// default since 2019, with or without a byte order mark).
QString decodeIni(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? Win1252::decode(bytes) : text;
}

// The profile rules ignore blanks and tabs only; QString::trimmed() would also eat a
// value's last character when it decodes to a Unicode separator.
QString trimBlanks(const QString& s)
{
    qsizetype from = 0, to = s.size();
    auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t');
    };
    while (from < to && blank(s.at(from)))
        ++from;
    while (to > from && blank(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

} // namespace

void IniFile::parse(const QByteArray& bytes)
{
    const QString text = decodeIni(bytes);

    QString section;
    bool haveSection = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1); // CR LF line end; a CR elsewhere belongs to the value
        line = trimBlanks(line);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            section = trimBlanks(line.mid(1, close < 0 ? -1 : close - 1));
            haveSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!haveSection || eq < 0)
            continue;
        m_entries.push_back({section, trimBlanks(line.left(eq)), trimBlanks(line.mid(eq + 1))});
    }
}

QString IniFile::readString(const QString& section, const QString& key) const
{
    for (const Entry& e : m_entries) {
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 &&
            e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e.value;
    }
    return {};
}
