#include "capture/Jpeg.h"
#include "widgets/MaskedDateEdit.h"
#include "widgets/PhotoBox.h"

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

} // namespace
