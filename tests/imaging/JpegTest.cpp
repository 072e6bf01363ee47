/*
 * Exercises Jpeg::encode, Jpeg::decode and Jpeg::decodeOnto through libjpeg. Encoded output must
 * be baseline JFIF with the standard quality-scaled tables, and decoding must return the colours
 * within a small error, scale down to a requested size and leave target pixels the file does not
 * cover untouched. Oversized, malformed or scan-heavy input must be refused with a JpegError
 * carrying the libjpeg message code. testPicture gives a known colour layout that is checked after
 * each round trip, and markerOffset walks the file's segments so header bytes can be read at fixed
 * offsets. declaringSize and emptyScans build small hostile files byte by byte.
 */
#include "imaging/Jpeg.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <jerror.h>

namespace {

// Fills the picture with red, then paints the top-left quarter green and the bottom-right quarter
// blue, so the other two quarters stay red. For odd sizes the blue rectangle takes the larger
// half: width 9 gives green columns 0 to 3 and blue columns 4 to 8, so both rectangles reach the
// edges.
QImage testPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(200, 30, 40));
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height / 2, QColor(20, 180, 60));
    p.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(10, 20, 220));
    return image;
}

// Returns the largest absolute difference among red, green and blue at one point. JPEG is lossy,
// so the tests compare this against a tolerance rather than expecting equal pixels.
int maxChannelError(const QImage& a, const QImage& b, const QPoint& at)
{
    const QColor ca = a.pixelColor(at), cb = b.pixelColor(at);
    return std::max(
        {std::abs(ca.red() - cb.red()), std::abs(ca.green() - cb.green()), std::abs(ca.blue() - cb.blue())});
}

// Offset of the first marker `code` in a JPEG file, or -1.
int markerOffset(const QByteArray& jpeg, unsigned char code)
{
    // Starts after the two-byte start-of-image marker, and the condition keeps the marker and both
    // length bytes inside the buffer. Each segment is 0xFF, a marker byte and a big-endian length
    // that counts itself but not the marker, so the next segment is 2 + length further on: FF E0
    // 00 10 at offset 2 moves i to 20.
    for (int i = 2; i + 3 < jpeg.size();) {
        // A byte other than 0xFF where a segment should begin means the walk has lost the
        // structure, so it gives up.
        if (uchar(jpeg[i]) != 0xFF)
            return -1;
        const uchar marker = uchar(jpeg[i + 1]);
        if (marker == code)
            return i;
        // Start-of-scan is followed by entropy-coded data with no length field, so the walk cannot
        // go past it.
        if (marker == 0xDA)
            return -1;
        i += 2 + (uchar(jpeg[i + 2]) << 8 | uchar(jpeg[i + 3]));
    }
    return -1;
}

} // namespace

TEST(Jpeg, EncodesBaselineJfifThatDecodesToTheSamePicture)
{
    const QImage original = testPicture(64, 48);
    const QByteArray jpeg = Jpeg::encode(original);

    ASSERT_GT(jpeg.size(), 4);
    EXPECT_EQ(uchar(jpeg[0]), 0xFF);
    EXPECT_EQ(uchar(jpeg[1]), 0xD8);
    const int app0 = markerOffset(jpeg, 0xE0);
    ASSERT_GE(app0, 0);
    // The APP0 identifier follows the marker and its two length bytes; comparing 5 bytes includes
    // the zero that ends "JFIF".
    EXPECT_EQ(jpeg.mid(app0 + 4, 5), QByteArray("JFIF", 5));
    // 0xC0 is the baseline frame marker and 0xC2 the progressive one.
    EXPECT_GE(markerOffset(jpeg, 0xC0), 0) << "baseline frame expected";
    EXPECT_EQ(markerOffset(jpeg, 0xC2), -1) << "must not be progressive";
    const int sof = markerOffset(jpeg, 0xC0);
    // In the frame header the component count follows the marker (2 bytes), length (2), precision
    // (1), height (2) and width (2), which puts it at offset 9.
    EXPECT_EQ(uchar(jpeg[sof + 9]), 3) << "three colour components";

    const QImage decoded = Jpeg::decode(jpeg);
    ASSERT_EQ(decoded.size(), original.size());
    // Each sample point sits well inside one quarter of the 64 x 48 picture, whose quarters meet
    // at x 32 and y 24. This keeps the points away from the colour edges where compression smears
    // most; 8 levels per channel is the loss allowed.
    for (const QPoint at : {QPoint(5, 5), QPoint(60, 5), QPoint(60, 44), QPoint(5, 44)})
        EXPECT_LE(maxChannelError(original, decoded, at), 8) << at.x() << "," << at.y();
}

TEST(Jpeg, QualityNinetyGivesTheStandardScaledLumaTable)
{
    // The standard luminance table scaled for quality 90 starts 3, 2, 2 (zig-zag order).
    const QByteArray jpeg = Jpeg::encode(testPicture(16, 16));
    const int dqt = markerOffset(jpeg, 0xDB);
    ASSERT_GE(dqt, 0);
    // The byte after the length holds precision in its high nibble and table number in its low
    // one, so 0 means 8-bit table 0. Its 64 entries follow from dqt + 5.
    EXPECT_EQ(uchar(jpeg[dqt + 4]), 0) << "8-bit table 0";
    // libjpeg scales quality 90 to 200 − 2·90 = 20 percent with rounding: 16 becomes (16·20 +
    // 50)/100 = 3, and the next two entries, 11 and 12, become 2.
    EXPECT_EQ(uchar(jpeg[dqt + 5]), 3);
    EXPECT_EQ(uchar(jpeg[dqt + 6]), 2);
    EXPECT_EQ(uchar(jpeg[dqt + 7]), 2);

    // At quality 50 the scale is 100 percent, so the first entry keeps its standard value of 16.
    const QByteArray low = Jpeg::encode(testPicture(16, 16), 50);
    EXPECT_EQ(uchar(low[markerOffset(low, 0xDB) + 5]), 16);
}

TEST(Jpeg, EncodesPicturesOfAnyPixelFormat)
{
    // ARGB32 carries an alpha channel that JPEG cannot store, and 9 x 7 gives sides that are not
    // multiples of 8; the decoded picture comes back as RGB888.
    QImage argb = testPicture(9, 7).convertToFormat(QImage::Format_ARGB32);
    const QImage decoded = Jpeg::decode(Jpeg::encode(argb));
    EXPECT_EQ(decoded.size(), QSize(9, 7));
    EXPECT_EQ(decoded.format(), QImage::Format_RGB888);
}

// One malformed input, with the name shown for it in test output and the libjpeg message code that
// decode must report.
struct BadJpeg
{
    const char* name;
    QByteArray bytes;
    int messageCode;
};

class JpegDecodeError : public ::testing::TestWithParam<BadJpeg>
{};

// The libjpeg message number must appear both as messageCode and in the text "JPEG error #N". FAIL
// is reached only if decode returns instead of throwing.
TEST_P(JpegDecodeError, ThrowsWithTheDecodersMessageNumber)
{
    const BadJpeg& c = GetParam();
    try {
        Jpeg::decode(c.bytes);
        FAIL() << "no exception";
    } catch (const JpegError& e) {
        EXPECT_EQ(e.messageCode(), c.messageCode);
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(c.messageCode));
    }
}

// The three cases are empty input, a file lacking the start-of-image marker, and one with start
// and end markers but no frame between them. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Jpeg, JpegDecodeError,
                         ::testing::Values(BadJpeg{"empty", QByteArray(), JERR_INPUT_EMPTY},
                                           BadJpeg{"notJpeg", QByteArray("GIF89a........"), JERR_NO_SOI},
                                           BadJpeg{"onlySoi", QByteArray("\xFF\xD8\xFF\xD9", 4),
                                                   JERR_NO_IMAGE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Jpeg, TruncatedFileStillDecodesToItsFullSize)
{
    // Missing data is a warning for libjpeg (grey fill), not an error.
    QImage noisy(256, 256, QImage::Format_RGB888);
    // A deterministic pattern that changes from pixel to pixel, so the file is mostly scan data
    // and cutting it to three quarters removes coded rows rather than headers.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * y) & 0xFF, (x ^ y) & 0xFF));
    const QByteArray jpeg = Jpeg::encode(noisy);
    // libjpeg fills the missing rows, so decode still returns the declared 256 x 256.
    const QImage decoded = Jpeg::decode(jpeg.left(jpeg.size() * 3 / 4));
    EXPECT_EQ(decoded.size(), QSize(256, 256));
}

TEST(Jpeg, DecodeOntoKeepsWhatTheJpegDoesNotCover)
{
    const QByteArray jpeg = Jpeg::encode(testPicture(8, 8));
    // The target is 16 wide, twice the width of the JPEG, and BGR888, so decoded colours must be
    // stored blue first. Column 12 lies outside what the JPEG covers.
    QImage target(16, 4, QImage::Format_BGR888);
    target.fill(Qt::white);
    Jpeg::decodeOnto(reinterpret_cast<const unsigned char*>(jpeg.constData()), size_t(jpeg.size()), target);

    // Top-left quarter of the test picture is green; blue-first memory must still read green.
    const QColor inside = target.pixelColor(1, 1);
    EXPECT_GT(inside.green(), 150);
    EXPECT_LT(inside.red(), 60);
    EXPECT_EQ(target.pixelColor(12, 2), QColor(Qt::white));
}

TEST(Jpeg, ScaledDecodeCoversTheWantedSize)
{
    const QByteArray jpeg = Jpeg::encode(testPicture(640, 480));
    struct Case
    {
        QSize atLeast, expected;
    };
    // Among full, half, quarter and eighth scale, decode picks the smallest whose width and height
    // both reach atLeast. A width of 81 is one more than an eighth's 80, so it gets a quarter, 160
    // x 120. A height of 296 exceeds a half's 240, so it gets full size, and a request larger than
    // the picture still gets 640 x 480.
    for (const Case& c : {Case{QSize(300, 200), QSize(320, 240)},    // 1/2
                          Case{QSize(80, 60), QSize(80, 60)},        // 1/8
                          Case{QSize(81, 60), QSize(160, 120)},      // just over an eighth: 1/4
                          Case{QSize(256, 296), QSize(640, 480)},    // a half is too short
                          Case{QSize(1000, 10), QSize(640, 480)}}) { // never above full size
        const QImage decoded = Jpeg::decode(jpeg, c.atLeast);
        EXPECT_EQ(decoded.size(), c.expected) << c.atLeast.width() << "x" << c.atLeast.height();
        // The quarters keep their colours at any scale.
        const QImage original = testPicture(decoded.width(), decoded.height());
        // Samples the centres of the green and blue quarters against a fresh picture of the
        // decoded size. Scaled decoding blurs more, so 12 levels are allowed.
        for (const QPoint at : {QPoint(decoded.width() / 4, decoded.height() / 4),
                                QPoint(decoded.width() * 3 / 4, decoded.height() * 3 / 4)})
            EXPECT_LE(maxChannelError(original, decoded, at), 12) << at.x() << "," << at.y();
    }
}
// A header-only JPEG (quantisation table, frame header, scan header, end) declaring the
// given size; 96 bytes whatever the size.
QByteArray declaringSize(int width, int height)
{
    // Lays out the segments the comment above lists. Only the four size bytes vary with the
    // arguments, which keeps the result at 96 bytes for every size.
    QByteArray jpeg = QByteArray::fromHex("ffd8ffdb004300") + QByteArray(64, '\x01');
    jpeg += QByteArray::fromHex("ffc0000b08");
    // Height comes first, then width, each as two big-endian bytes, so sizes above 65535 cannot be
    // expressed; 65500 gives the bytes 255 and 220.
    jpeg += char(height >> 8);
    jpeg += char(height & 0xFF);
    jpeg += char(width >> 8);
    jpeg += char(width & 0xFF);
    jpeg += QByteArray::fromHex("01011100ffda0008010100003f00ffd9");
    return jpeg;
}

TEST(Jpeg, TheFuzzedHugeHeaderIsRefusedBeforeAnythingIsAllocated)
{
    // The decoder used to allocate a 65500 x 65500 picture (about 13 GB) for these 96 bytes.
    const QByteArray found = QByteArray::fromHex("ffd8ffdb004300") + QByteArray(64, '\x01') +
                             QByteArray::fromHex("ffc0000b08ffdcffdc01011100ffda0008010100003f00ffd9");
    // Confirms that the hand-written bytes are exactly what declaringSize builds, so the bound
    // test below uses the same file shape.
    ASSERT_EQ(found, declaringSize(65500, 65500));
    ASSERT_EQ(found.size(), 96);
    // The refusal must come from the header alone, as JERR_IMAGE_TOO_BIG.
    try {
        Jpeg::decode(found);
        FAIL() << "no exception";
    } catch (const JpegError& e) {
        EXPECT_EQ(e.messageCode(), JERR_IMAGE_TOO_BIG);
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG));
    }
}

TEST(Jpeg, PicturesAndFramesAreBoundedBy8192Pixels)
{
    struct Case
    {
        int width, height;
        bool refused;
    };
    // A side of 8192 is accepted and 8193 is refused, on either side.
    for (const Case c : {Case{16384, 16384, true}, Case{8193, 8, true}, Case{8, 8193, true},
                         Case{8192, 8, false}, Case{8, 8192, false}}) {
        const QByteArray jpeg = declaringSize(c.width, c.height);
        // 0 stands for "no exception", since code stays 0 when decode returns.
        const int expected = c.refused ? JERR_IMAGE_TOO_BIG : 0;
        int code = 0;
        try {
            const QImage picture = Jpeg::decode(jpeg);
            // An accepted size decodes to the declared size even though the scan carries no data.
            EXPECT_EQ(picture.size(), QSize(c.width, c.height));
        } catch (const JpegError& e) {
            code = e.messageCode();
        }
        EXPECT_EQ(code, expected) << c.width << " x " << c.height << " as a photograph";

        // A camera frame too, whatever the picture it is drawn on.
        QImage frame(4, 4, QImage::Format_BGR888);
        code = 0;
        try {
            Jpeg::decodeOnto(reinterpret_cast<const unsigned char*>(jpeg.constData()), size_t(jpeg.size()),
                             frame);
        } catch (const JpegError& e) {
            code = e.messageCode();
        }
        EXPECT_EQ(code, expected) << c.width << " x " << c.height << " as a camera frame";
    }
}

TEST(Jpeg, EncodingThatFailsPartWayLeavesNothingBehind)
{
    // Noise compresses badly: the file takes tens of kilobytes, several growths of the
    // output. Under ASan a failure after the first growth used to free a stale buffer and
    // leak the live one.
    QImage noisy(256, 256, QImage::Format_RGB888);
    // A linear congruential generator relying on unsigned 32-bit wraparound. Taking the top byte
    // avoids its weak low bits, and the fixed seed gives the same file every run.
    std::uint32_t seed = 12345;
    for (int y = 0; y < 256; ++y) {
        uchar* row = noisy.scanLine(y);
        for (int x = 0; x < 256 * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = uchar(seed >> 24);
        }
    }
    const QByteArray whole = Jpeg::encode(noisy);
    // The file must exceed 32 KiB so that the limits below fall at several points inside it.
    ASSERT_GT(whole.size(), 32 * 1024);

    // The third argument caps the output size; a cap equal to the file's size must give the same
    // bytes.
    EXPECT_EQ(Jpeg::encode(noisy, 90, whole.size()), whole) << "a limit the file just fits";
    // Every cap from one byte up to one byte short must throw JERR_FILE_WRITE rather than return
    // part of a file.
    for (const qsizetype limit :
         {qsizetype(1), qsizetype(4096), qsizetype(4097), qsizetype(20000), whole.size() - 1}) {
        try {
            Jpeg::encode(noisy, 90, limit);
            ADD_FAILURE() << "no exception at a limit of " << limit;
        } catch (const JpegError& e) {
            EXPECT_EQ(e.messageCode(), JERR_FILE_WRITE) << limit;
        }
    }
    // The encoder is usable again afterwards.
    EXPECT_EQ(Jpeg::encode(noisy), whole);
}

namespace {

// A progressive, arithmetic-coded grey picture whose scans after the first carry no
// data: each still makes the decoder walk every block.
QByteArray emptyScans(int width, int height, int scans)
{
    // Builds a QByteArray from small integers, each stored as a single byte.
    auto bytes = [](std::initializer_list<int> values) {
        QByteArray out;
        for (const int v : values)
            out += char(v);
        return out;
    };
    // Prefixes a payload with 0xFF, the marker and a length that counts its own two bytes, so the
    // 9-byte frame payload gets a length of 11.
    auto segment = [&](int marker, const QByteArray& payload) {
        const int length = int(payload.size()) + 2;
        return bytes({0xFF, marker, length >> 8, length & 0xFF}) + payload;
    };
    QByteArray jpeg = QByteArray::fromHex("ffd8");
    // The frame declares 8-bit precision, the size and one component that uses quantisation table
    // 0.
    jpeg += segment(0xCA, bytes({8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 1, 1, 0x11, 0}));
    jpeg += segment(0xDB, QByteArray(1, 0) + QByteArray(64, 1));
    jpeg += segment(0xDA, QByteArray::fromHex("010100000000")); // DC
    // Each scan after the first has nothing between its header and the next marker.
    for (int i = 1; i < scans; ++i)
        jpeg += segment(0xDA, QByteArray::fromHex("010100013f00")); // AC 1..63, again and again
    return jpeg + QByteArray::fromHex("ffd9");
}

} // namespace

TEST(Jpeg, EndlessEmptyScansAreRefusedWhileTheFileIsRead)
{
    // 2,000 empty scans kept the decoder busy for half a minute on every road: a stored
    // photograph, a file, a report, a camera frame.
    const struct
    {
        int width, height, scans;
        bool refused;
    } cases[] = {
        {1024, 1024, 2000, true},           // too many scans
        {64, 64, Jpeg::MaxScans, false},    // as many as allowed
        {64, 64, Jpeg::MaxScans + 1, true}, // one more
        {4096, 4096, 100, true},            // fewer, but too many for the picture's size
        {4096, 4096, 10, false},            // a real progressive file's count
    };
    for (const auto& c : cases) {
        // Labels every failure in this iteration with the size and scan count.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.scans << " scans");
        const QByteArray jpeg = emptyScans(c.width, c.height, c.scans);
        // Accepted files must decode at their declared size; decodeOnto is checked only for the
        // refused ones.
        if (!c.refused) {
            EXPECT_EQ(Jpeg::decode(jpeg).size(), QSize(c.width, c.height));
            continue;
        }
        try {
            Jpeg::decode(jpeg);
            ADD_FAILURE() << "decoded";
        } catch (const JpegError& e) {
            EXPECT_EQ(e.messageCode(), JERR_BAD_SCAN_SCRIPT);
            EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(JERR_BAD_SCAN_SCRIPT));
        }
        QImage frame(320, 240, QImage::Format_BGR888);
        // The refusal must also hold for decodeOnto with a frame-sized target.
        EXPECT_THROW(Jpeg::decodeOnto(reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                      size_t(jpeg.size()), frame),
                     JpegError);
    }
}
