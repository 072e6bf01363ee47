/*
 * Tests that TVideoImage turns raw camera frames into its BGR888 bitmap. Most tests start a stream
 * with VideoStream::start on a scripted platform that holds one device of the given size and code.
 * They pass bytes to UnpackFrame through unpack. The resulting pixels are checked in one of two
 * ways: against values rebuilt from the image's own tables and ValueClip, or against the same
 * picture sent through a second path, such as I420 against YV12 or planar against packed. Other
 * cases cover RGB row order, the text drawn over frames of the wrong size or code, MJPEG drawing
 * and null data.
 */
#include "tests/capturesupport/ScriptedCapture.h"

#include "capture/FourCC.h"
#include "capture/TVideoImage.h"
#include "imaging/Jpeg.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Bgr = std::array<int, 3>;

// Reads the three bytes of pixel x in row y in stored order, so for a BGR888 image the result is
// blue, green, red; it assumes three bytes per pixel and no bounds check.
Bgr pixel(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// A TVideoImage whose stream has the given format, from a scripted camera.
struct VideoStream
{
    // Gives the new device one capability equal to its current format, then starts with an empty
    // device name. A failed ASSERT here returns only from start, not from the calling test.
    void start(int width, int height, std::uint32_t fourCC)
    {
        auto camera = platform.addDevice(QStringLiteral("Cam"));
        camera->current = scriptedFormat(width, height, fourCC);
        camera->capabilities = {camera->current};
        image = std::make_unique<TVideoImage>(&platform);
        ASSERT_EQ(image->VideoStart(QString()), 0);
        ASSERT_EQ(image->Bitmap().format(), QImage::Format_BGR888);
    }

    // Passes the frame length as the int32 size and returns whatever UnpackFrame returns.
    bool unpack(const Bytes& frame) { return image->UnpackFrame(std::int32_t(frame.size()), frame.data()); }

    // Declared before image, so it is destroyed after the TVideoImage that holds a pointer to it.
    ScriptedPlatform platform;
    std::unique_ptr<TVideoImage> image;
};

// Mixing VideoStream into the gtest fixture lets test bodies call start, unpack, image and
// platform directly.
class Converter : public ::testing::Test, public VideoStream
{};

TEST_F(Converter, TablesHoldTheRoundedProductsWithHalvesToEven)
{
    start(2, 2, FourCC_YUY2);
    image->PrepareTables();
    // Spot values: 298.082 * 250 is 74520.5, a half, so the table holds the even 74520; for V409
    // 172, 408.583 * 172 - 57067.776 is 13208.5, giving 13208.
    EXPECT_EQ(image->ValueY_298[250], 74520);
    EXPECT_EQ(image->ValueV_409[172], 13208);
    EXPECT_EQ(image->ValueY_298[255], 76011);
    EXPECT_EQ(image->ValueU_100[255], -25574);
    EXPECT_EQ(image->ValueU_516[0], -70870);
    EXPECT_EQ(image->ValueU_516[255], 60815);
    EXPECT_EQ(image->ValueV_409[0], -57068);
    EXPECT_EQ(image->ValueV_409[255], 47121);
    EXPECT_EQ(image->ValueV_208[0], 34707);
    EXPECT_EQ(image->ValueV_208[255], -18363);

    // Every entry is its exact value rounded; where that is a half (Y 250, U516 193, V409
    // 172) the even neighbour.
    auto rounded = [](std::int32_t value, double exact) {
        const double distance = std::abs(value - exact);
        // A value passes if it is within half a unit of the exact product, or exactly at a half
        // and even; the 1e-6 margin absorbs floating error. For negative odd values % 2 is -1, so
        // they fail the even test as they should.
        return distance < 0.5 - 1e-6 || (distance < 0.5 + 1e-6 && value % 2 == 0);
    };
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(rounded(image->ValueY_298[size_t(i)], 298.082 * i)) << i;
        EXPECT_TRUE(rounded(image->ValueU_100[size_t(i)], -100.291 * i)) << i;
        // The U and V tables include a constant offset, so their index 0 holds that offset itself,
        // as the spot checks above show.
        EXPECT_TRUE(rounded(image->ValueU_516[size_t(i)], 516.412 * i - 70870.016)) << i;
        EXPECT_TRUE(rounded(image->ValueV_409[size_t(i)], 408.583 * i - 57067.776)) << i;
        EXPECT_TRUE(rounded(image->ValueV_208[size_t(i)], -208.12 * i + 34707.456)) << i;
    }
    // 516.412 * 193 - 70870.016 is 28797.5, the half case for this table, so it rounds to the even
    // 28798.
    EXPECT_EQ(image->ValueU_516[193], 28798);

    // ValueClip clamps to 0..255, so -1023 gives 0 and 256 or 1023 give 255.
    for (const auto& [k, v] : std::vector<std::pair<int, int>>{
             {-1023, 0}, {-1, 0}, {0, 0}, {1, 1}, {128, 128}, {255, 255}, {256, 255}, {1023, 255}})
        EXPECT_EQ(image->ValueClip(k), v) << k;
}

struct Yuy2Case
{
    // Used as the test name suffix by the instantiation's name generator.
    const char* name;
    // One YUY2 pair in the order luma 0, U, luma 1, V; both pixels share its U and V.
    Bytes bytes;
    Bgr left, right;
};

class Yuy2Examples : public Converter, public ::testing::WithParamInterface<Yuy2Case>
{};

TEST_P(Yuy2Examples, ConvertBitForBit)
{
    const Yuy2Case& c = GetParam();
    // A 2 x 1 YUY2 frame is exactly one pair, four bytes.
    start(2, 1, FourCC_YUY2);
    ASSERT_TRUE(unpack(c.bytes));
    EXPECT_EQ(pixel(image->Bitmap(), 0, 0), c.left);
    EXPECT_EQ(pixel(image->Bitmap(), 1, 0), c.right);
}

// Grey, traced: ValueY_298[128] is 38154 and ValueU_516[128] is -4769, so blue is (38154 - 4769) /
// 256 = 130. In pairSharesChroma both pixels use U 90 and V 240, and only the luma differs.
INSTANTIATE_TEST_SUITE_P(
    Converter, Yuy2Examples,
    ::testing::Values(Yuy2Case{"black", {16, 128, 16, 128}, {0, 0, 0}, {0, 0, 0}},
                      Yuy2Case{"white", {235, 128, 235, 128}, {255, 255, 255}, {255, 255, 255}},
                      Yuy2Case{"grey", {128, 128, 128, 128}, {130, 130, 130}, {130, 130, 130}},
                      Yuy2Case{"zeros", {0, 0, 0, 0}, {0, 135, 0}, {0, 135, 0}},
                      Yuy2Case{"ones", {255, 255, 255, 255}, {255, 125, 255}, {255, 125, 255}},
                      Yuy2Case{"pairSharesChroma", {16, 90, 235, 240}, {0, 0, 178}, {178, 178, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Converter, EveryLumaAndChromaCombinationFollowsThePixelRule)
{
    // Row u * 256 + v holds the 256 luma values with that chroma pair.
    start(256, 256 * 256, FourCC_YUY2);
    // 256 lumas times two bytes per pixel times 65536 rows gives a frame of 32 MiB.
    Bytes frame(size_t(256) * 2 * 256 * 256);
    for (int row = 0; row < 256 * 256; ++row) {
        std::uint8_t* p = frame.data() + size_t(row) * 512;
        for (int pair = 0; pair < 128; ++pair, p += 4) {
            // Pair p carries lumas 2p and 2p + 1, so the 128 pairs of a row cover every luma
            // 0..255; byte 1 is the high byte of the row (U) and byte 3 its low byte (V).
            p[0] = std::uint8_t(2 * pair);
            p[1] = std::uint8_t(row >> 8);
            p[2] = std::uint8_t(2 * pair + 1);
            p[3] = std::uint8_t(row & 0xFF);
        }
    }
    ASSERT_TRUE(unpack(frame));

    const TVideoImage& t = *image;
    auto clip = [&](int s) {
        // Dividing before clipping leaves small negative sums such as -255 at 0, the same rule the
        // OddSizes test applies.
        return int(t.ValueClip(s / 256));
    }; // truncating division
    int mismatches = 0;
    // The cap is only checked between rows, so the last row checked can add more than ten
    // failures.
    for (int row = 0; row < 256 * 256 && mismatches < 10; ++row) {
        const int u = row >> 8, v = row & 0xFF;
        const uchar* out = image->Bitmap().constScanLine(row);
        for (int y = 0; y < 256; ++y, out += 3) {
            const int l = t.ValueY_298[size_t(y)];
            // Channels in bitmap order: blue from luma plus U516, green from luma plus U100 plus
            // V208, red from luma plus V409.
            const Bgr expected{clip(l + t.ValueU_516[size_t(u)]),
                               clip(l + t.ValueU_100[size_t(u)] + t.ValueV_208[size_t(v)]),
                               clip(l + t.ValueV_409[size_t(v)])};
            if (Bgr{out[0], out[1], out[2]} != expected) {
                ADD_FAILURE() << "Y " << y << " U " << u << " V " << v;
                ++mismatches;
            }
        }
    }
}

// A 4 x 6 4:2:0 frame: luma rises along each row, each chroma row has its own U and V.
Bytes planar(bool vFirst)
{
    // A 4 x 6 luma plane of 24 bytes, then two 2 x 3 chroma planes of 6 bytes each: 36 bytes in
    // all, with the second chroma plane at offset 30.
    Bytes luma, u, v;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            luma.push_back(std::uint8_t(40 + 30 * x + 5 * y));
    for (int row = 0; row < 3; ++row)
        for (int pair = 0; pair < 2; ++pair) {
            u.push_back(std::uint8_t(60 + 50 * row + 10 * pair));
            v.push_back(std::uint8_t(200 - 60 * row - 10 * pair));
        }
    Bytes frame = luma;
    // Luma, then U and V, or V and U when vFirst, matching the I420 and YV12 plane orders.
    frame.insert(frame.end(), (vFirst ? v : u).begin(), (vFirst ? v : u).end());
    frame.insert(frame.end(), (vFirst ? u : v).begin(), (vFirst ? u : v).end());
    return frame;
}

TEST_F(Converter, Yv12WithSwappedPlanesGivesTheI420Picture)
{
    start(4, 6, FourCC_I420);
    ASSERT_TRUE(unpack(planar(false)));
    const QImage i420 = image->Bitmap().copy();

    // Dropping the image and the device list lets the second start build its device and image from
    // empty, as the first one did.
    image.reset();
    platform.devices.clear();
    start(4, 6, FourCC_YV12);
    ASSERT_TRUE(unpack(planar(true)));
    EXPECT_EQ(image->Bitmap(), i420);
}

TEST_F(Converter, FourTwoZeroRowsShareTheChromaRowOfHalfTheirIndex)
{
    start(4, 6, FourCC_IYUV);
    const Bytes frame = planar(false);
    ASSERT_TRUE(unpack(frame));
    const QImage picture = image->Bitmap().copy();

    // The same pixels through the packed path: one 4 x 1 YUY2 frame per bitmap row.
    VideoStream packed;
    packed.start(4, 1, FourCC_YUY2);
    for (int y = 0; y < 6; ++y) {
        // Rows 0 and 1 share chroma row 0, rows 2 and 3 share row 1, and so on. The comparison
        // fails if the planar path reads chroma row y instead of y / 2.
        const int chromaRow = y / 2;
        Bytes row;
        for (int pair = 0; pair < 2; ++pair) {
            row.push_back(frame[size_t(4 * y + 2 * pair)]);
            // U comes from the plane at 24 and V from the plane at 30, taken from the same chroma
            // row and column as the planar frame uses.
            row.push_back(frame[24 + size_t(2 * chromaRow + pair)]);
            row.push_back(frame[size_t(4 * y + 2 * pair + 1)]);
            row.push_back(frame[30 + size_t(2 * chromaRow + pair)]);
        }
        ASSERT_TRUE(packed.unpack(row));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(picture, x, y), pixel(packed.image->Bitmap(), x, 0)) << x << "," << y;
    }
}

// Odd sizes: every pixel against the pixel rule applied to the sample the frame layout
// puts under it (4:2:0 planes of ceil(W/2) x ceil(H/2), 4:2:2 rows of ceil(W/2) pairs).
struct OddSizeCase
{
    const char* name;
    std::uint32_t fourCC;
    int width, height;
};

class OddSizes : public Converter, public ::testing::WithParamInterface<OddSizeCase>
{};

TEST_P(OddSizes, EveryPixelUsesItsOwnSamples)
{
    const OddSizeCase& c = GetParam();
    start(c.width, c.height, c.fourCC);
    // Rounded-up halves: a 5 x 3 frame has a 3 x 2 chroma grid.
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    const bool packed = c.fourCC == FourCC_YUY2;
    // For 5 x 3, YUY2 needs 4 * 3 * 3 = 36 bytes, while a planar frame needs 15 + 2 * 6 = 27.
    const size_t size = packed ? size_t(4 * cw * c.height) : size_t(c.width * c.height + 2 * cw * ch);
    Bytes frame(size);
    for (size_t i = 0; i < size; ++i)
        frame[i] = std::uint8_t(17 + 53 * i);
    ASSERT_TRUE(unpack(frame));

    const TVideoImage& t = *image;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            int luma, u, v;
            if (packed) {
                // Each pair is four bytes. For an odd width the last pixel uses the first luma of
                // a final pair whose second luma lies outside the picture.
                const size_t group = size_t(y * 4 * cw + (x / 2) * 4);
                luma = frame[group + size_t(x % 2) * 2];
                u = frame[group + 1];
                v = frame[group + 3];
            } else {
                const size_t first = size_t(c.width * c.height), chroma = size_t((y / 2) * cw + x / 2);
                luma = frame[size_t(y * c.width + x)];
                const int a = frame[first + chroma], b = frame[first + size_t(cw * ch) + chroma];
                // YV12 stores V before U, so the first chroma plane a is V there.
                u = c.fourCC == FourCC_YV12 ? b : a;
                v = c.fourCC == FourCC_YV12 ? a : b;
            }
            const int l = t.ValueY_298[size_t(luma)];
            const Bgr expected{t.ValueClip((l + t.ValueU_516[size_t(u)]) / 256),
                               t.ValueClip((l + t.ValueU_100[size_t(u)] + t.ValueV_208[size_t(v)]) / 256),
                               t.ValueClip((l + t.ValueV_409[size_t(v)]) / 256)};
            EXPECT_EQ(pixel(image->Bitmap(), x, y), expected) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Converter, OddSizes,
                         ::testing::Values(OddSizeCase{"i420OddBoth", FourCC_I420, 5, 3},
                                           OddSizeCase{"i420OddHeight", FourCC_I420, 4, 1},
                                           OddSizeCase{"iyuvOddWidth", FourCC_IYUV, 3, 4},
                                           OddSizeCase{"yv12OddBoth", FourCC_YV12, 3, 5},
                                           OddSizeCase{"i420OnePixel", FourCC_I420, 1, 1},
                                           OddSizeCase{"yuy2OddWidth", FourCC_YUY2, 5, 3},
                                           OddSizeCase{"yuy2OnePixel", FourCC_YUY2, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RgbCase
{
    const char* name;
    // Positive heights give the rows bottom first.
    int height; // negative: top row first
    // Red in the first byte of each pixel instead of blue.
    bool redFirst;
};

class RgbFrames : public Converter, public ::testing::WithParamInterface<RgbCase>
{};

TEST_P(RgbFrames, EndUpright)
{
    const RgbCase& c = GetParam();
    // Set up by hand instead of by start, because redFirst must be in the format before
    // VideoStart.
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    camera->current = scriptedFormat(2, c.height, FourCC_RGB24);
    camera->current.redFirst = c.redFirst;
    image = std::make_unique<TVideoImage>(&platform);
    ASSERT_EQ(image->VideoStart(QString()), 0);
    // RGB24 streams report a code of 0.
    ASSERT_EQ(image->VideoFourCC(), 0u);

    // Two rows of two pixels; the image's top row is blue-ish, its bottom row red-ish.
    const Bytes top{200, 10, 20, 201, 11, 21}, bottom{30, 40, 250, 31, 41, 251};
    // Top row first for a negative height, bottom row first otherwise. Whatever the layout, the
    // bitmap must end up the same.
    Bytes frame = c.height < 0 ? top : bottom;
    const Bytes& second = c.height < 0 ? bottom : top;
    frame.insert(frame.end(), second.begin(), second.end());
    if (c.redFirst)
        for (size_t i = 0; i < frame.size(); i += 3)
            std::swap(frame[i], frame[i + 2]);

    ASSERT_TRUE(unpack(frame));
    EXPECT_EQ(pixel(image->Bitmap(), 0, 0), (Bgr{200, 10, 20}));
    EXPECT_EQ(pixel(image->Bitmap(), 1, 0), (Bgr{201, 11, 21}));
    EXPECT_EQ(pixel(image->Bitmap(), 0, 1), (Bgr{30, 40, 250}));
    EXPECT_EQ(pixel(image->Bitmap(), 1, 1), (Bgr{31, 41, 251}));
}

INSTANTIATE_TEST_SUITE_P(Converter, RgbFrames,
                         ::testing::Values(RgbCase{"bottomUp", 2, false}, RgbCase{"topDown", -2, false},
                                           RgbCase{"topDownRedFirst", -2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bitmap as it must look after the unknown-compression text was written over `before`.
QImage withUnknownText(QImage before, const QString& second)
{
    // before is taken by value, so the text goes onto a copy.
    QPainter p(&before);
    p.setPen(Qt::black);
    p.setBackground(Qt::white);
    p.setBackgroundMode(Qt::OpaqueMode);
    const QFontMetrics m = p.fontMetrics();
    p.drawText(0, m.ascent(), QStringLiteral("Unknown compression"));
    // The second line sits one font height below the first, both black on an opaque white
    // background.
    p.drawText(0, m.height() + m.ascent(), second);
    return before;
}

struct MismatchCase
{
    const char* name;
    int width, height;
    std::uint32_t fourCC;
    // A frame of this size is drawn normally, so the text lands on a real picture.
    std::int32_t goodSize; // 0: no size is accepted
    std::int32_t badSize;
    const char* secondLine;
};

class UnknownCompression : public Converter, public ::testing::WithParamInterface<MismatchCase>
{};

TEST_P(UnknownCompression, WritesTheSizeAndCodeOverTheLastPicture)
{
    const MismatchCase& c = GetParam();
    start(c.width, c.height, c.fourCC);
    // With goodSize 0, before is the blank picture left by start.
    if (c.goodSize > 0) {
        Bytes good(size_t(c.goodSize), 90);
        ASSERT_TRUE(unpack(good));
    }
    const QImage before = image->Bitmap().copy();

    Bytes bad(size_t(c.badSize), 90);
    // Frames of the wrong size or code still return true; they only produce the text.
    ASSERT_TRUE(unpack(bad));
    const QImage after = image->Bitmap().copy();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, withUnknownText(before, QString::fromLatin1(c.secondLine)));

    if (c.goodSize > 0) {
        Bytes good(size_t(c.goodSize), 90);
        // The same bytes as the first good frame, so the bitmap must match before exactly.
        ASSERT_TRUE(unpack(good));
        EXPECT_EQ(image->Bitmap(), before) << "the next good frame replaces the text";
    }
}

// Expected sizes: YUY2 640 * 480 * 2 = 614400; RGB 320 * 240 * 3 = 230400; I420 320 * 240 * 3 / 2
// = 115200. For 4 x 1 I420, 4 + 2 * 2 = 8 bytes are needed, while W x H / 4 planes give 6. For 3 x
// 2 YUY2, two pairs per row give 16 bytes, against 12 without the padded pixel.
INSTANTIATE_TEST_SUITE_P(
    Converter, UnknownCompression,
    ::testing::Values(
        MismatchCase{"yuy2", 640, 480, FourCC_YUY2, 614400, 614401, "DataSize: 614401  FourCC: YUY2"},
        MismatchCase{"rgb", 320, 240, 0, 230400, 230399, "DataSize: 230399  FourCC: RGB"},
        MismatchCase{"i420", 320, 240, FourCC_I420, 115200, 76800, "DataSize: 76800  FourCC: I420"},
        // Packed as if the planes were W x H / 4, the chroma of the odd row used to be read
        // past the end of the frame.
        MismatchCase{"i420OddHeightPackedShort", 4, 1, FourCC_I420, 8, 6, "DataSize: 6  FourCC: I420"},
        MismatchCase{"yuy2OddWidthWithoutPadding", 3, 2, FourCC_YUY2, 16, 12, "DataSize: 12  FourCC: YUY2"},
        MismatchCase{"unknownCode", 64, 48, makeFourCC('N', 'V', '1', '2'), 0, 4608,
                     "DataSize: 4608  FourCC: NV12"},
        MismatchCase{"undecodableJpeg", 64, 48, FourCC_MJPG, 0, 500, "DataSize: 500  FourCC: MJPG"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Converter, MotionJpegFrameIsDrawnUnscaledAtTheTopLeft)
{
    start(64, 48, FourCC_MJPG);
    // An 80 x 30 picture sent into a 64 x 48 stream, so it is wider and shorter than the bitmap.
    QImage picture(80, 30, QImage::Format_RGB888);
    picture.fill(QColor(250, 20, 20));
    const QByteArray jpeg = Jpeg::encode(picture);
    ASSERT_TRUE(unpack(Bytes(jpeg.begin(), jpeg.end())));

    const Bgr inside = pixel(image->Bitmap(), 40, 10);
    // Index 2 is red in BGR order; JPEG is lossy, so the checks use bounds, not exact values.
    EXPECT_GT(inside[2], 230);
    EXPECT_LT(inside[0], 40);
    // Below the 30 rows of the JPEG the blank picture of the start shows.
    EXPECT_EQ(pixel(image->Bitmap(), 40, 40), (Bgr{255, 255, 255}));
}

TEST_F(Converter, NoDataDoesNothing)
{
    start(2, 1, FourCC_YUY2);
    const QImage before = image->Bitmap().copy();
    // The size is nonzero, so only the null pointer makes UnpackFrame return false and leave the
    // bitmap as it was.
    EXPECT_FALSE(image->UnpackFrame(4, nullptr));
    EXPECT_EQ(image->Bitmap(), before);
}

} // namespace
