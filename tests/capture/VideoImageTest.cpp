#include "tests/capturesupport/ScriptedCapture.h"

#include "capture/FourCC.h"
#include "capture/GstCapturePlatform.h"
#include "capture/TVideoImage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

// Runs the interface thread's event loop, which blocks between events and so reports idle
// moments, until `done` holds or the time is up.
bool runLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
    return done();
}

void runLoopFor(int ms)
{
    runLoopUntil([] { return false; }, ms);
}

std::shared_ptr<GstDescribedDevice> testCamera(const char* source, const char* caps)
{
    return std::make_shared<GstDescribedDevice>(QStringLiteral("Test Camera"), source, caps);
}

struct Colour
{
    int r, g, b;
};

Colour at(const QImage& bgr, int x, int y)
{
    const uchar* p = bgr.constScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

::testing::AssertionResult near(Colour got, Colour want, int tolerance)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.r << "," << got.g << "," << got.b << " want "
                                         << want.r << "," << want.g << "," << want.b;
}

// The live picture box: a 320 x 240 canvas and a count of the paintings shown on it.
struct Canvas
{
    QImage image{320, 240, QImage::Format_RGB32};
    int paints = 0;
    explicit Canvas(TVideoImage& video)
    {
        image.fill(Qt::black);
        video.SetDisplayCanvas(&image, [this] { ++paints; });
    }
};

struct PipelineCase
{
    const char* name;
    const char* source;
    const char* caps;
    std::uint32_t fourCC;
    int tolerance;
};

class VideoImagePipeline : public ::testing::TestWithParam<PipelineCase>
{};

TEST_P(VideoImagePipeline, FramesReachTheInterfaceThreadAndGetBitmapReturnsThePicture)
{
    const PipelineCase& c = GetParam();
    DeviceListPlatform platform({testCamera(c.source, c.caps)});
    TVideoImage video(&platform);
    Canvas canvas(video);

    ASSERT_EQ(video.VideoStart(QStringLiteral("test camera")), 0);
    EXPECT_EQ(video.VideoWidth(), 320);
    EXPECT_EQ(video.VideoHeight(), 240);
    EXPECT_EQ(video.VideoFourCC(), c.fourCC);
    ASSERT_TRUE(runLoopUntil([&] { return canvas.paints >= 3; }, 5000)) << "no frames painted";

    QImage photo;
    video.GetBitmap(photo);
    video.VideoStop();
    ASSERT_EQ(photo.size(), QSize(320, 240));
    ASSERT_EQ(photo.depth(), 24);

    // SMPTE bars: white, yellow ... blue across the top; the bottom strip starts dark blue,
    // so a picture upside down fails.
    const int bar = 320 / 7;
    EXPECT_TRUE(near(at(photo, bar / 2, 10), {255, 255, 255}, c.tolerance));
    EXPECT_TRUE(near(at(photo, bar + bar / 2, 10), {255, 255, 0}, c.tolerance));
    EXPECT_TRUE(near(at(photo, 5 * bar + bar / 2, 10), {255, 0, 0}, c.tolerance));
    EXPECT_TRUE(near(at(photo, 6 * bar + bar / 2, 10), {0, 0, 255}, c.tolerance));
    const Colour bottom = at(photo, bar / 2, 230);
    EXPECT_TRUE(bottom.b > 100 && bottom.r < 30 && bottom.g < 80)
        << bottom.r << "," << bottom.g << "," << bottom.b;

    // The canvas shows the same frame, drawn unscaled.
    const QImage shown = canvas.image.convertToFormat(QImage::Format_BGR888);
    EXPECT_TRUE(near(at(shown, 6 * bar + bar / 2, 10), {0, 0, 255}, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    VideoImage, VideoImagePipeline,
    ::testing::Values(
        PipelineCase{"yuy2", "videotestsrc is-live=true",
                     "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1", FourCC_YUY2, 6},
        PipelineCase{"i420", "videotestsrc is-live=true",
                     "video/x-raw,format=I420,width=320,height=240,framerate=30/1", FourCC_I420, 6},
        PipelineCase{"yv12", "videotestsrc is-live=true",
                     "video/x-raw,format=YV12,width=320,height=240,framerate=30/1", FourCC_YV12, 6},
        PipelineCase{"rgb24", "videotestsrc is-live=true",
                     "video/x-raw,format=BGR,width=320,height=240,framerate=30/1", 0, 1},
        PipelineCase{"rgb24RedFirst", "videotestsrc is-live=true",
                     "video/x-raw,format=RGB,width=320,height=240,framerate=30/1", 0, 1},
        // jpegenc stores the studio range (16 to 235) as it is, so white decodes as 235.
        PipelineCase{"mjpeg", "videotestsrc is-live=true ! jpegenc",
                     "image/jpeg,width=320,height=240,framerate=30/1", FourCC_MJPG, 24}),
    [](const auto& info) { return std::string(info.param.name); });

struct OddPipelineCase
{
    const char* name;
    const char* caps;
    int width, height;
};

class VideoImageOddSizes : public ::testing::TestWithParam<OddPipelineCase>
{};

TEST_P(VideoImageOddSizes, FramesWhoseRowsGStreamerPadsShowWhole)
{
    // GStreamer pads rows to four bytes: such frames used to differ from the size their
    // format needs, and odd sizes lost their last column or skewed.
    const OddPipelineCase& c = GetParam();
    DeviceListPlatform platform({testCamera("videotestsrc is-live=true", c.caps)});
    TVideoImage video(&platform);
    Canvas canvas(video);
    ASSERT_EQ(video.VideoStart(QString()), 0);
    ASSERT_EQ(video.VideoWidth(), c.width);
    ASSERT_EQ(video.VideoHeight(), c.height);
    ASSERT_TRUE(runLoopUntil([&] { return canvas.paints >= 3; }, 5000));
    QImage photo;
    video.GetBitmap(photo);
    video.VideoStop();
    ASSERT_EQ(photo.size(), QSize(c.width, c.height));

    // The seven bars across the top, each in the middle of its seventh of the width, and
    // the dark blue bottom strip in the last row.
    const Colour bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                           {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(near(at(photo, (2 * i + 1) * c.width / 14, 2), bars[i], 8)) << "bar " << i;
    const Colour bottom = at(photo, c.width / 14, c.height - 1);
    EXPECT_TRUE(bottom.b > 100 && bottom.r < 30 && bottom.g < 80)
        << bottom.r << "," << bottom.g << "," << bottom.b;
    // The last column belongs to the last bar (blue), not to a skewed row.
    EXPECT_TRUE(near(at(photo, c.width - 1, 2), bars[6], 8));
}

INSTANTIATE_TEST_SUITE_P(
    VideoImage, VideoImageOddSizes,
    ::testing::Values(
        OddPipelineCase{"i420", "video/x-raw,format=I420,width=163,height=121,framerate=30/1", 163, 121},
        OddPipelineCase{"yv12", "video/x-raw,format=YV12,width=165,height=97,framerate=30/1", 165, 97},
        OddPipelineCase{"i420EvenNotEight", "video/x-raw,format=I420,width=162,height=120,framerate=30/1",
                        162, 120},
        OddPipelineCase{"yuy2", "video/x-raw,format=YUY2,width=163,height=121,framerate=30/1", 163, 121},
        OddPipelineCase{"bgr", "video/x-raw,format=BGR,width=161,height=121,framerate=30/1", 161, 121},
        OddPipelineCase{"rgb", "video/x-raw,format=RGB,width=162,height=120,framerate=30/1", 162, 120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoImage, ResolutionListAndSizeChangeOnARealPipeline)
{
    DeviceListPlatform platform({testCamera("videotestsrc is-live=true",
                                            "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
                                            "video/x-raw,format=I420,width=160,height=120,framerate=30/1;"
                                            "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1")});
    TVideoImage video(&platform);
    Canvas canvas(video);
    ASSERT_EQ(video.VideoStart(QString()), 0);
    EXPECT_EQ(video.VideoWidth(), 640) << "starts in the device's first format";

    QStringList sizes;
    video.GetListOfSupportedVideoSizes(sizes);
    EXPECT_EQ(sizes, (QStringList{QStringLiteral("160*120  (I420)"), QStringLiteral("320*240  (YUY2)"),
                                  QStringLiteral("640*480  (YUY2)")}));

    video.SetResolutionByIndex(8); // fewer than nine sizes: the format stays
    EXPECT_EQ(video.VideoWidth(), 640);

    video.SetResolutionByIndex(0);
    EXPECT_EQ(video.VideoWidth(), 160);
    EXPECT_EQ(video.VideoHeight(), 120);
    EXPECT_EQ(video.VideoFourCC(), FourCC_I420);
    const int before = canvas.paints;
    ASSERT_TRUE(runLoopUntil([&] { return canvas.paints >= before + 3; }, 5000));
    QImage photo;
    video.GetBitmap(photo);
    EXPECT_EQ(photo.size(), QSize(160, 120));
    EXPECT_TRUE(near(at(photo, 160 / 14, 5), {255, 255, 255}, 6));
}

TEST(VideoImage, FormatDialogChoiceIsTakenOverAfterTheDialogCloses)
{
    DeviceListPlatform platform({testCamera("videotestsrc is-live=true",
                                            "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1;"
                                            "video/x-raw,format=I420,width=160,height=120,framerate=30/1")});
    TVideoImage video(&platform);
    Canvas canvas(video);
    QStringList offered;
    video.SetPropertyDialog([&](const QString&, CaptureProperties& properties) {
        offered = properties.formats();
        EXPECT_EQ(properties.currentFormat(), 1);
        properties.selectFormat(0);
    });
    ASSERT_EQ(video.VideoStart(QString()), 0);
    ASSERT_EQ(video.VideoWidth(), 320);

    video.ShowProperty_Stream();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("160*120  (I420)"), QStringLiteral("320*240  (YUY2)")}));
    EXPECT_EQ(video.VideoWidth(), 160);
    EXPECT_EQ(video.VideoFourCC(), FourCC_I420);
    const int before = canvas.paints;
    EXPECT_TRUE(runLoopUntil([&] { return canvas.paints >= before + 3; }, 5000)) << "frames flow again";
}

TEST(VideoImage, ImageControlsOfARealColourBalance)
{
    DeviceListPlatform platform({testCamera("videotestsrc is-live=true ! videobalance",
                                            "video/x-raw,format=I420,width=160,height=120,framerate=30/1")});
    TVideoImage video(&platform);
    ASSERT_EQ(video.VideoStart(QString()), 0);

    std::int32_t min, max, step, def, actual;
    bool automatic = true;
    ASSERT_EQ(video.GetVideoPropertySettings(VP_Brightness, min, max, step, def, actual, automatic), 0);
    EXPECT_LT(min, 0);
    EXPECT_GT(max, 0);
    EXPECT_EQ(actual, def);
    EXPECT_FALSE(automatic);
    ASSERT_EQ(video.SetVideoPropertySettings(VP_Brightness, max / 2, false), 0);
    ASSERT_EQ(video.GetVideoPropertySettings(VP_Brightness, min, max, step, def, actual, automatic), 0);
    EXPECT_EQ(actual, max / 2);

    // videobalance has no gain: the defaults come back with the failure.
    EXPECT_LT(video.GetVideoPropertySettings(VP_Gain, min, max, step, def, actual, automatic), 0);
    EXPECT_EQ(min, -1);
    EXPECT_TRUE(automatic);
}

TEST(VideoImage, StartingAndStoppingWhileFramesFlowNeverHangs)
{
    DeviceListPlatform platform({testCamera("videotestsrc is-live=true",
                                            "video/x-raw,format=YUY2,width=320,height=240,framerate=120/1")});
    TVideoImage video(&platform);
    Canvas canvas(video);
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(video.VideoStart(QString()), 0) << round;
        const int before = canvas.paints;
        ASSERT_TRUE(runLoopUntil([&] { return canvas.paints > before; }, 5000)) << round;
        if (round % 2 == 0) {
            ASSERT_EQ(video.VideoStart(QString()), 0) << "restart while running, round " << round;
        }
        video.VideoStop();
    }
    // Events posted before the last stop still arrive; they repaint the last frame.
    runLoopFor(50);
    QImage afterStop;
    video.GetBitmap(afterStop);
    EXPECT_EQ(afterStop.size(), QSize(320, 240));
    EXPECT_TRUE(near(at(afterStop, 320 / 7 * 6 + 320 / 14, 10), {0, 0, 255}, 6)) << "last painted frame kept";
}

TEST(VideoImage, FailedStartReturnsOneAndLeavesNoGraph)
{
    DeviceListPlatform platform({testCamera("no-such-element", "video/x-raw,format=YUY2,width=8,height=8")});
    TVideoImage video(&platform);
    EXPECT_EQ(video.VideoStart(QString()), 1);
    EXPECT_EQ(video.VideoStart(QStringLiteral("#2")), 1);
    EXPECT_FALSE(video.IsPaused());
}

// --- the two gates, with a scripted camera fed from a thread of its own -----------------

using Frame = std::vector<std::uint8_t>;

// A 2 x 2 YUY2 frame whose luma tells its number n: n % 220 + 16.
Frame numberedFrame(int n)
{
    const auto y = std::uint8_t(16 + n % 220);
    return {y, 128, y, 128, y, 128, y, 128};
}

// A streaming thread for a scripted camera, one frame per period.
class Feeder
{
public:
    explicit Feeder(ScriptedCamera& camera, std::chrono::microseconds period = std::chrono::milliseconds(20),
                    std::function<Frame(int)> frame = numberedFrame)
        : m_camera(camera)
    {
        m_thread = std::thread([this, period, frame] {
            while (!m_stop) {
                const int n = m_sent.load() + 1;
                m_camera.deliver(frame(n));
                m_sent = n;
                std::this_thread::sleep_for(period);
            }
        });
    }
    ~Feeder() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int sent() const { return m_sent; }

private:
    ScriptedCamera& m_camera;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

TEST(VideoImage, BlockedInterfaceThreadDropsFramesAndResumesWithTheNewest)
{
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    camera->current = camera->capabilities[0] = scriptedFormat(2, 2, FourCC_YUY2);
    TVideoImage video(&platform);
    Canvas canvas(video);
    std::vector<int> painted; // luma of each painted frame's first pixel, as frame numbers
    video.SetOnNewVideoFrame([&](TVideoImage&, std::int32_t, std::int32_t, const std::uint8_t* data) {
        painted.push_back(data[0]);
    });
    ASSERT_EQ(video.VideoStart(QString()), 0);

    Feeder feeder(*camera);
    ASSERT_TRUE(runLoopUntil([&] { return canvas.paints >= 10; }, 3000));
    const int skippedBefore = video.FramesSkipped();

    // Block the interface thread for two seconds: frames keep arriving meanwhile.
    const int sentBeforeBlock = feeder.sent();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int sentDuringBlock = feeder.sent() - sentBeforeBlock;
    const int skippedDuringBlock = video.FramesSkipped() - skippedBefore;
    // About half of them came more than a second after the last idle moment.
    EXPECT_GT(skippedDuringBlock, sentDuringBlock / 4);
    EXPECT_LT(skippedDuringBlock, sentDuringBlock * 3 / 4);

    // The first frame painted after the block is the newest accepted one, not the oldest
    // waiting: all queued events paint the same newest slot.
    const size_t paintedBefore = painted.size();
    QCoreApplication::sendPostedEvents();
    ASSERT_GT(painted.size(), paintedBefore + 5) << "queued frame events";
    for (size_t i = paintedBefore + 1; i < painted.size(); ++i)
        EXPECT_EQ(painted[i], painted[paintedBefore]);
    const int newestAccepted = (sentBeforeBlock + sentDuringBlock / 2) % 220 + 16;
    EXPECT_NEAR(painted[paintedBefore], newestAccepted, 8);

    // Idle again: painting goes on with new frames and nothing more is skipped for long.
    const int paints = canvas.paints;
    ASSERT_TRUE(runLoopUntil([&] { return canvas.paints >= paints + 10; }, 3000));
    feeder.stop();
    EXPECT_NE(painted.back(), painted[paintedBefore]);
    EXPECT_LE(video.FramesSkipped() - skippedBefore, skippedDuringBlock + 2);
    EXPECT_EQ(video.FramesReceived(), feeder.sent());
}

TEST(VideoImage, FrameEventKeepsItsFrameWhileNewerOnesArrive)
{
    // The event used to get the newest slot without a hold: two frames later the streaming
    // thread rewrote it, and after a size change freed it, while the event still read it.
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    camera->current = camera->capabilities[0] = scriptedFormat(4, 2, FourCC_YUY2);
    TVideoImage video(&platform);
    Canvas canvas(video);
    ASSERT_EQ(video.VideoStart(QString()), 0);
    runLoopFor(20); // an idle moment opens the streaming thread's gate

    int events = 0;
    std::int32_t sizeSeen = 0;
    bool intact = false;
    video.SetOnNewVideoFrame([&](TVideoImage& sender, std::int32_t, std::int32_t, const std::uint8_t* data) {
        ++events;
        sizeSeen = sender.NewFrameSize();
        // Meanwhile the camera goes on with three frames of another size.
        for (std::uint8_t n = 0; n < 3; ++n)
            camera->deliver(std::vector<std::uint8_t>(64, n));
        intact = std::all_of(data, data + 16, [](std::uint8_t b) { return b == 100; });
    });
    camera->deliver(std::vector<std::uint8_t>(16, 100));
    const int skipped = video.FramesSkipped();
    QCoreApplication::sendPostedEvents();

    EXPECT_TRUE(intact) << "the held frame was rewritten";
    EXPECT_EQ(sizeSeen, 16);
    EXPECT_EQ(video.FramesSkipped(), skipped + 1) << "the third frame would have needed the held slot";
    // The two newer frames do not fit a 4 x 2 YUY2 stream: painted as unknown, no event.
    EXPECT_EQ(events, 1);
}

TEST(VideoImage, FrameEventReadsWholeFramesOfAFastCameraWhileTheSizeChanges)
{
    // Run under ASan: an event reading a slot that the streaming thread frees or shrinks
    // shows as a use after free or an overflow.
    DeviceListPlatform platform({testCamera("videotestsrc is-live=true",
                                            "video/x-raw,format=YUY2,width=320,height=240,framerate=250/1;"
                                            "video/x-raw,format=YUY2,width=96,height=64,framerate=250/1")});
    TVideoImage video(&platform);
    Canvas canvas(video);
    std::map<std::int32_t, int> eventsBySize;
    bool sizesMatch = true;
    std::uint64_t checksum = 0;
    video.SetOnNewVideoFrame(
        [&](TVideoImage& sender, std::int32_t width, std::int32_t height, const std::uint8_t* data) {
            const size_t bytes = size_t(width) * size_t(height) * 2;
            sizesMatch = sizesMatch && sender.NewFrameSize() == std::int32_t(bytes);
            // Slow enough for several frames to arrive while this one is read.
            for (size_t i = 0; i < bytes / 2; ++i)
                checksum += data[i];
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            for (size_t i = bytes / 2; i < bytes; ++i)
                checksum += data[i];
            ++eventsBySize[width];
        });
    ASSERT_EQ(video.VideoStart(QString()), 0);
    for (int round = 0; round < 6; ++round) {
        const int index = round % 2; // 96 x 64, then 320 x 240
        video.SetResolutionByIndex(index);
        const std::int32_t width = video.VideoWidth();
        ASSERT_EQ(width, index == 0 ? 96 : 320);
        const int before = eventsBySize[width];
        ASSERT_TRUE(runLoopUntil([&] { return eventsBySize[width] >= before + 4; }, 5000)) << round;
    }
    video.VideoStop();
    EXPECT_TRUE(sizesMatch);
    EXPECT_GT(video.FramesSkipped(), 0) << "frames arrived while one was held";
    EXPECT_GT(checksum, 0u);
}

TEST(VideoImage, FrameEventReadsAStableFrameWhileTheCameraStreams)
{
    // Frames of two sizes from a streaming thread of their own, several per event: the
    // slot the event reads must neither change nor be reallocated under it (a torn frame
    // here, a use after free under ASan, a race under TSan).
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    camera->current = camera->capabilities[0] = scriptedFormat(8, 2, FourCC_YUY2);
    TVideoImage video(&platform);
    Canvas canvas(video);
    int events = 0, torn = 0;
    video.SetOnNewVideoFrame([&](TVideoImage&, std::int32_t, std::int32_t, const std::uint8_t* data) {
        ++events;
        for (int pass = 0; pass < 4; ++pass) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!std::all_of(data, data + 32, [&](std::uint8_t b) { return b == data[0]; })) {
                ++torn;
                return;
            }
        }
    });
    ASSERT_EQ(video.VideoStart(QString()), 0);
    Feeder feeder(*camera, std::chrono::microseconds(300),
                  [](int n) { return n % 3 ? Frame(32, std::uint8_t(n)) : Frame(48, 7); });
    EXPECT_TRUE(runLoopUntil([&] { return events >= 60; }, 10000));
    feeder.stop();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(video.FramesSkipped(), 0) << "the held slot turned frames away";
}

TEST(VideoImage, FramesBeforeTheFirstIdleMomentAreDropped)
{
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    camera->current = camera->capabilities[0] = scriptedFormat(2, 2, FourCC_YUY2);
    TVideoImage video(&platform);
    ASSERT_EQ(video.VideoStart(QString()), 0);
    camera->deliver({16, 128, 16, 128, 16, 128, 16, 128});
    EXPECT_EQ(video.FramesSkipped(), 1);
    EXPECT_EQ(video.FramesReceived(), 1);
}

} // namespace
