// Labels as a site sees them: rendered by an independent ZPL renderer and read back by
// a barcode reader (scripts/render-label.sh). Skips when node, zbarimg or the renderer
// package are missing, unless CI is set. LABEL_PAGES_DIR keeps the PNGs for a look.
#include "labels/ZebraLabel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Rendered
{
    bool available = false;
    QStringList barcodes; // one per label, "" where none was read
};

// Renders every label in one run (the renderer takes a while to load).
Rendered render(const QList<QByteArray>& labels, const QStringList& pngs)
{
    QStringList arguments;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString zpl = pngs[i] + QStringLiteral(".zpl");
        QFile file(zpl);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(labels[i]);
        arguments << zpl << pngs[i];
    }
    QProcess process;
    process.start(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/render-label.sh"), arguments);
    EXPECT_TRUE(process.waitForFinished(600'000));
    Rendered result;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() == 3)
        return result;
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    result.available = process.exitCode() == 0;
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (out.endsWith(u'\n'))
        out.chop(1);
    result.barcodes = out.split(u'\n');
    return result;
}

// Rightmost dark column of the picture, in label dots (the label home is 16 dots in).
int rightEdgeOfInk(const QString& png)
{
    const QImage image = QImage(png).convertToFormat(QImage::Format_Grayscale8);
    EXPECT_FALSE(image.isNull()) << png.toStdString();
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.constScanLine(y)[x] < 128)
                return x - 16;
        }
    }
    return -1;
}

// zbarimg skips FNC4 and reports the letter 0x80 below an accented one ("G" for "Ç");
// the table tests check the FNC4s themselves.
QString asZbarReadsIt(QString document)
{
    for (QChar& c : document) {
        if (c.unicode() >= 0xA0 && c.unicode() <= 0xFF)
            c = QChar(c.unicode() - 0x80);
    }
    return document;
}

QList<QByteArray> linesOf(const QByteArray& label)
{
    QList<QByteArray> lines = label.split('\n');
    lines.removeLast();
    for (QByteArray& line : lines)
        line.chop(1);
    return lines;
}

TEST(RenderedLabel, TextsStayInTheirPlacesAndBarcodesScanBackAsTyped)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = qEnvironmentVariableIsSet("LABEL_PAGES_DIR")
                               ? qEnvironmentVariable("LABEL_PAGES_DIR")
                               : scratch.path();
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    const QString names[] = {QStringLiteral("JOSÉ CONCEIÇÃO"), QStringLiteral("ANA LÚCIA PEÇANHA"),
                             QStringLiteral("MARIA APARECIDA DOS SANTOS OLIVEIRA DA CONCEIÇÃO")};
    // The last one, 40 Code 128 symbols, ran past the frame at the usual bar width.
    const QString documents[] = {QStringLiteral("12345678900"), QStringLiteral(" 4711"),
                                 QStringLiteral("AB-12>3"), QStringLiteral("AB-12>34"),
                                 QStringLiteral("ÇÃÉÕÚÂÊÔÀÜÇÃÉÕÚÂÊÔÀÜ12")};
    const QString locality = QStringLiteral("ALMOXARIFADO CENTRAL DO BLOCO B - MANUTENÇÃO INDUSTRIAL");

    QList<QByteArray> labels;
    QStringList pngs;
    QStringList expectedBarcodes;
    // Each text field alone on a label of its own, to find where its ink ends.
    struct FieldCheck
    {
        int line;  // 0-based line of the full label
        int limit; // the element it must stay clear of
        QString what;
    };
    const FieldCheck fields[] = {{8, 356, QStringLiteral("name before the title")},
                                 {13, 496, QStringLiteral("document before the rule")},
                                 {14, 496, QStringLiteral("locality before the rule")},
                                 {18, 496, QStringLiteral("lower document before the rule")}};
    QList<std::pair<int, QString>> fieldLimits;
    for (int n = 0; n < 3; ++n) {
        for (int d = 0; d < 5; ++d) {
            const ZebraLabel label{names[n], documents[d], locality, QStringLiteral("11/12/2026")};
            const QByteArray bytes = label.bytes();
            labels << bytes;
            pngs << QStringLiteral("%1/label-%2-%3.png").arg(folder).arg(n).arg(d);
            // zpl-renderer-js 3.4.0 drops a lone last digit after an invocation code ("5>05"
            // draws "5>"; "5>056" draws "5>56"): its defect, not the label's, whose data
            // the table test decodes. "AB-12>34" shows ">0" scanning back as ">".
            expectedBarcodes << (documents[d] == QLatin1String("AB-12>3") ? QStringLiteral("AB-12>")
                                                                          : asZbarReadsIt(documents[d]));
            const QList<QByteArray> lines = linesOf(bytes);
            for (const FieldCheck& f : fields) {
                labels << "^XA\r\n^CI27\r\n^LH16,1^FS\r\n" + lines[f.line] + "\r\n^XZ\r\n";
                pngs << QStringLiteral("%1/field-%2-%3-%4.png").arg(folder).arg(n).arg(d).arg(f.line);
                expectedBarcodes << QString();
                fieldLimits.append(
                    {f.limit, f.what + QStringLiteral(": ") + QString::fromLatin1(lines[f.line])});
            }
        }
    }
    const Rendered rendered = render(labels, pngs);
    if (!rendered.available) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "scripts/render-label.sh could not run";
        GTEST_SKIP() << "node, zbarimg or zpl-renderer-js missing";
    }
    ASSERT_EQ(rendered.barcodes.size(), pngs.size());
    EXPECT_EQ(rendered.barcodes, expectedBarcodes);

    int field = 0;
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        if (!pngs[i].contains(QLatin1String("/field-"))) {
            // Nothing reaches past the label's own widest lines, the rules 768 long from x 18.
            EXPECT_LE(rightEdgeOfInk(pngs[i]), 18 + 768) << pngs[i].toStdString();
            continue;
        }
        const auto& [limit, what] = fieldLimits[field++];
        const int right = rightEdgeOfInk(pngs[i]);
        EXPECT_GT(right, 26) << what.toStdString();
        EXPECT_LT(right, limit) << what.toStdString();
    }
}

} // namespace
