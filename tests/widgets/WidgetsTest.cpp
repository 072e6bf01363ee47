#include "imaging/Jpeg.h"
#include "tests/common/RecordingMessages.h"
#include "widgets/MaskedDateEdit.h"
#include "widgets/PhotoBox.h"
#include "widgets/SecondaryDialog.h"

#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(MaskedDateEditTest, KeepsSlashesAndMarksEmptyPlacesAndTakesDigitsOnly)
{
    const struct
    {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"31122020", "31/12/2020"},
        {"12", "12/__/____"},
        {"1a2b0", "12/0_/____"},
        {"", "__/__/____"},
    };
    for (const auto& c : cases) {
        MaskedDateEdit edit;
        edit.setCursorPosition(0);
        QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit.maskedText(), QString::fromLatin1(c.shown)) << c.typed;
    }
    MaskedDateEdit edit;
    edit.setMaskedText(QStringLiteral("30/12/1899"));
    EXPECT_EQ(edit.maskedText(), "30/12/1899");
}

TEST(MaskedDateEditTest, TypingOverSelectAllTakesTheWholeDateInAsciiDigitsOnly)
{
    // "²", "³" and "¹" (AltGr+2, 3, 1 on a Brazilian keyboard), fullwidth and Arabic-Indic
    // digits used to go in and leave a date nobody could read.
    const struct
    {
        const char* typed; // UTF-8, after Ctrl+A over "15/06/2025"
        const char* shown;
    } cases[] = {
        {"12/12/2026", "12/12/2026"},
        {"12122026", "12/12/2026"},
        {"1\xc2\xb2/03/2026", "1_/03/2026"},
        {"\xc2\xb2\xc2\xb3\xc2\xb9", "15/06/2025"},
        {"\xef\xbc\x91\xef\xbc\x92", "15/06/2025"},
        {"\xd9\xa1\xd9\xa2", "15/06/2025"},
        {"0\xdb\xb5"
         "1",
         "01/__/____"},
    };
    for (const auto& c : cases) {
        MaskedDateEdit edit;
        edit.setMaskedText(QStringLiteral("15/06/2025"));
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        // keyClicks takes Latin-1 only; the keyboard sends any character as text.
        for (const QChar ch : QString::fromUtf8(c.typed))
            QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        EXPECT_EQ(edit.maskedText(), QString::fromUtf8(c.shown)) << c.typed;
    }
    // Nor do they come in by a paste.
    MaskedDateEdit edit;
    edit.selectAll();
    edit.insert(QString::fromUtf8("\xc2\xb9\xc2\xb2/03/2026"));
    EXPECT_FALSE(edit.maskedText().contains(QChar(0xB9))) << edit.maskedText().toStdString();
    EXPECT_FALSE(edit.maskedText().contains(QChar(0xB2))) << edit.maskedText().toStdString();
}

TEST(MaskedDateEditTest, LeavingWithTheYearIncompleteIsRefusedAndEscapeRestores)
{
    const QString refused = QStringLiteral("Invalid input value.  Use escape key to abandon changes");
    const struct
    {
        const char* typed; // over the whole field; null: the field is not touched
        bool refusedOnTab;
        int blanked = -1; // then this position is deleted back to a blank
    } cases[] = {
        {nullptr, false},      // a field left as the program filled it
        {"01032026", false},   // the year complete
        {"0103", true},        // no year at all
        {"0103202", true},     // three digits of four
        {"", true},            // emptied by the guard
        {"31022026", false},   // not a date, but the mask is met: decided when read
        {"01032026", true, 0}, // "_1/03/2026" used to be left and could not be read
        {"01032026", true, 4}, // "01/0_/2026"
    };
    for (const auto& c : cases) {
        RecordingMessages messages;
        QDialog window;
        auto* first = new MaskedDateEdit(&window);
        auto* second = new MaskedDateEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        first->setMaskedText(QStringLiteral("15/06/2025"));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        if (c.typed) {
            first->selectAll();
            QTest::keyClick(first, Qt::Key_Delete);
            first->setCursorPosition(0);
            QTest::keyClicks(first, QString::fromLatin1(c.typed));
            if (c.blanked >= 0) {
                first->setCursorPosition(c.blanked);
                QTest::keyClick(first, Qt::Key_Delete);
            }
        }
        QTest::keyClick(first, Qt::Key_Tab);
        QCoreApplication::processEvents();
        const char* what = c.typed ? c.typed : "(untouched)";
        if (c.refusedOnTab) {
            EXPECT_EQ(window.focusWidget(), first) << what;
            ASSERT_EQ(messages.shown().size(), 1u) << what;
            EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError);
            EXPECT_EQ(messages.shown()[0].text, refused);
            // Esc gives back the text the field had, and the field can be left again.
            QTest::keyClick(first, Qt::Key_Escape);
            EXPECT_EQ(first->maskedText(), "15/06/2025") << what;
            EXPECT_TRUE(window.isVisible()) << what;
            QTest::keyClick(first, Qt::Key_Tab);
            QCoreApplication::processEvents();
            EXPECT_EQ(messages.shown().size(), 1u) << what;
        } else {
            EXPECT_TRUE(messages.shown().empty()) << what;
        }
        EXPECT_EQ(window.focusWidget(), second) << what;
    }
}

TEST(PhotoBoxTest, KeepsJpegBytesAndEncodesBitmapsWhenStored)
{
    QImage picture(32, 24, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    const QByteArray jpeg = Jpeg::encode(picture, 60);

    PhotoBox box;
    EXPECT_TRUE(box.toJpeg().isEmpty());
    box.setJpeg(jpeg);
    EXPECT_EQ(box.kind(), PhotoBox::Kind::Jpeg);
    EXPECT_EQ(box.toJpeg(), jpeg);

    // A failed decode keeps the picture there was.
    EXPECT_THROW(box.setJpeg(QByteArray("\xFF\xD8 broken", 9)), JpegError);
    EXPECT_EQ(box.toJpeg(), jpeg);

    box.setBitmap(picture);
    EXPECT_EQ(box.kind(), PhotoBox::Kind::Bitmap);
    EXPECT_EQ(box.toJpeg(), Jpeg::encode(picture, 90));

    box.clear();
    EXPECT_TRUE(box.isEmpty());
    EXPECT_THROW(box.loadFromFile(QStringLiteral("/nonexistent/SemFoto.jpg")), std::runtime_error);
    EXPECT_TRUE(box.isEmpty());
}

TEST(PhotoBoxTest, APhotographFileBeyond4096PixelsOr8MegabytesIsRefused)
{
    // Such a file used to be stored as it was and decoded at full size at every lookup.
    QTemporaryDir dir;
    auto jpegFile = [&](const char* name, QSize size, qsizetype padding = 0) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QImage image(size, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Jpeg::encode(image, 50) + QByteArray(padding, '\0')); // bytes after the end are ignored
        return path;
    };
    const QString png = dir.filePath(QStringLiteral("wide.png"));
    {
        QImage image(4097, 2, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(png));
    }
    const struct
    {
        QString path;
        const char* found; // in the message; null: loaded
    } cases[] = {
        {jpegFile("wide.jpg", QSize(4097, 8)), "4097 × 8 pixels"},
        {jpegFile("tall.jpeg", QSize(8, 4097)), "8 × 4097 pixels"},
        {jpegFile("heavy.jpg", QSize(8, 8), 8 * 1024 * 1024), "8,0 MB"},
        {png, "4097 × 2 pixels"},
        {jpegFile("largest.jpg", QSize(4096, 16)), nullptr},
        {jpegFile("just-under.jpg", QSize(8, 8), 8 * 1024 * 1024 - 2000), nullptr},
    };
    for (const auto& c : cases) {
        PhotoBox box;
        box.setBitmap(QImage(4, 4, QImage::Format_RGB888));
        if (!c.found) {
            EXPECT_NO_THROW(box.loadFromFile(c.path)) << c.path.toStdString();
            EXPECT_EQ(box.kind(), c.path.endsWith(".png") ? PhotoBox::Kind::Bitmap : PhotoBox::Kind::Jpeg);
            continue;
        }
        try {
            box.loadFromFile(c.path);
            ADD_FAILURE() << "loaded " << c.path.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(
                QString::fromUtf8(e.what()),
                QStringLiteral("A foto \"%1\" é grande demais (%2). O limite é de 4096 × 4096 pixels e 8 MB: "
                               "reduza a foto antes de carregá-la.")
                    .arg(c.path, QString::fromUtf8(c.found)));
        }
        EXPECT_EQ(box.kind(), PhotoBox::Kind::Bitmap); // the previous picture stays
    }
}

class ClosedDuringFormShow : public SecondaryDialog
{
public:
    ClosedDuringFormShow() : SecondaryDialog(nullptr) {}
    int formCloses = 0;

protected:
    // As when the guard closes the window while FormShow waits for the database: the
    // wait gives up and the close is carried out as soon as it ends, still inside show().
    void FormShow() override { close(); }
    void FormClose() override { ++formCloses; }
};

TEST(SecondaryDialogTest, ClosedWhileFormShowWaitsExecReturns)
{
    // exec() used to wait for ever on the hidden window.
    ClosedDuringFormShow dialog;
    bool hung = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&] {
        hung = true;
        dialog.show(); // now that exec()'s loop runs, FormShow's close ends it
    });
    guard.start(5000);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_FALSE(hung);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.formCloses, 1);
}

} // namespace
