/*
 * Tests TVideoSample against a scripted capture platform, covering device choice by name or
 * position, the sorted format list, play-state transitions, the mapping of image-control
 * percentages, frame delivery and the property dialog. Each test builds a ScriptedPlatform, adds
 * fake devices, creates a sample with makeSample and usually starts it with StartVideo. The
 * ScriptedCamera returned by addDevice is shared with the source the sample binds, so a test can
 * change the camera's answers after start and then read its recorded calls and values. Many tests
 * clear camera->calls right after starting so that only the calls made by the operation under test
 * remain.
 */
#include "tests/capturesupport/ScriptedCapture.h"

#include "capture/FourCC.h"
#include "capture/TVideoSample.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// hr starts as Fail, so the expectation passes only if the constructor writes Ok into it. The
// sample is returned even when that check fails, so the calling test still runs.
std::unique_ptr<TVideoSample> makeSample(CapturePlatform& platform)
{
    CaptureResult hr = CaptureCode::Fail;
    auto sample = std::make_unique<TVideoSample>(platform, PropertyDialogHook{}, false, 0, hr);
    EXPECT_EQ(hr, CaptureCode::Ok);
    return sample;
}

// Ten devices: two share a name, the first carries blanks around its name.
struct TenDevices
{
    ScriptedPlatform platform;
    TenDevices()
    {
        platform.addDevice(QStringLiteral("  Integrated Webcam "));
        platform.addDevice(QStringLiteral("USB Camera"));
        platform.addDevice(QStringLiteral("USB Camera"));
        for (int i = 4; i <= 10; ++i)
            platform.addDevice(QStringLiteral("Cam %1").arg(i));
    }
    // Returns the index of the only device bound at least once, -1 if no device was bound, and -2
    // if more than one was. For example, bind counts {0, 1, 1} set found to 1 and then to -2.
    int boundDevice() const
    {
        int found = -1;
        for (size_t i = 0; i < platform.devices.size(); ++i)
            if (platform.devices[i]->bindCount > 0)
                found = found == -1 ? int(i) : -2;
        return found;
    }
};

struct DeviceChoice
{
    const char* name;
    const char* request;
    int device; // -1: none
    // Expected text left in StartVideo's selected output. The cases expect the chosen device's
    // name with surrounding blanks trimmed, and an empty string when nothing is bound.
    const char* selected;
};

class VideoSampleDeviceChoice : public ::testing::TestWithParam<DeviceChoice>
{};

TEST_P(VideoSampleDeviceChoice, OpensTheDeviceTheNameOrPositionPicks)
{
    const DeviceChoice& c = GetParam();
    TenDevices machine;
    auto sample = makeSample(machine.platform);
    // Seeding a non-empty value proves that StartVideo overwrites selected, including clearing it
    // when no device matches.
    QString selected = QStringLiteral("stale");

    const CaptureResult hr = sample->StartVideo(QString::fromUtf8(c.request), false, selected);

    EXPECT_EQ(machine.boundDevice(), c.device);
    EXPECT_EQ(selected, QString::fromUtf8(c.selected));
    if (c.device >= 0) {
        EXPECT_EQ(hr, CaptureCode::Ok);
        EXPECT_EQ(sample->GetPlayState(), PS_Running);
    } else {
        EXPECT_EQ(hr, CaptureCode::Fail);
        EXPECT_EQ(sample->GetPlayState(), PS_Stopped);
    }
}

// The table expects an empty or blank request to pick the first device, and "#n" to pick position
// n counted from 1. "#0" and "#10" bind nothing, while "cam 10" reaches the tenth device by name.
// Name matching ignores case and surrounding blanks, and a name shared by two devices picks the
// first of them.
INSTANTIATE_TEST_SUITE_P(
    VideoSample, VideoSampleDeviceChoice,
    ::testing::Values(
        DeviceChoice{"empty", "", 0, "Integrated Webcam"},
        DeviceChoice{"blanks", "   ", 0, "Integrated Webcam"},
        DeviceChoice{"first", "#1", 0, "Integrated Webcam"}, DeviceChoice{"second", "#2", 1, "USB Camera"},
        DeviceChoice{"thirdIsTheOtherTwin", "#3", 2, "USB Camera"}, DeviceChoice{"ninth", "#9", 8, "Cam 9"},
        DeviceChoice{"zeroIsNoPosition", "#0", -1, ""}, DeviceChoice{"tenIsNoPosition", "#10", -1, ""},
        DeviceChoice{"nameChoosesFirstTwin", "USB Camera", 1, "USB Camera"},
        DeviceChoice{"caseAndBlanksIgnored", "  integrated WEBCAM  ", 0, "Integrated Webcam"},
        DeviceChoice{"tenthByName", "cam 10", 9, "Cam 10"}, DeviceChoice{"unknownName", "Elgato", -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the trimmed selected output, the list keeps the names exactly as the platform gives them,
// blanks and duplicates included. The "old entry" seed shows that the list is replaced rather than
// appended to.
TEST(VideoSample, DeviceListKeepsThePlatformsOrderAndTwinNames)
{
    TenDevices machine;
    QStringList names{QStringLiteral("old entry")};
    EXPECT_EQ(GetCaptureDeviceList(machine.platform, names), CaptureCode::Ok);
    ASSERT_EQ(names.size(), 10);
    EXPECT_EQ(names[0], QStringLiteral("  Integrated Webcam "));
    EXPECT_EQ(names[1], names[2]);
}

TEST(VideoSample, MachineWithoutCamerasHasAnEmptyListAndFailsToStart)
{
    ScriptedPlatform none;
    QStringList names{QStringLiteral("old entry")};
    // The empty platform's enumeration answers False, which is passed up, and the stale entry is
    // still removed.
    EXPECT_EQ(GetCaptureDeviceList(none, names), CaptureCode::False);
    EXPECT_TRUE(names.isEmpty());

    auto sample = makeSample(none);
    QString selected;
    EXPECT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Fail);
}

TEST(VideoSample, PlatformFailuresArePassedUp)
{
    ScriptedPlatform platform;
    platform.addDevice(QStringLiteral("Cam"));
    auto sample = makeSample(platform);
    QString selected;

    // A scripted enumeration error comes back from StartVideo unchanged.
    platform.enumerateResult = CaptureCode::Unexpected;
    EXPECT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Unexpected);

    platform.enumerateResult = CaptureCode::Ok;
    // With enumeration working, the bind error is returned instead, and selected already holds
    // "Cam". The device is therefore named before the bind fails.
    platform.devices[0]->bindResult = CaptureCode::NoInterface;
    EXPECT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::NoInterface);
    EXPECT_EQ(selected, QStringLiteral("Cam"));
}

TEST(VideoSample, ASecondStartReleasesTheFirstSource)
{
    ScriptedPlatform platform;
    auto first = platform.addDevice(QStringLiteral("A"));
    auto second = platform.addDevice(QStringLiteral("B"));
    auto sample = makeSample(platform);
    QString selected;
    ASSERT_EQ(sample->StartVideo(QStringLiteral("A"), false, selected), CaptureCode::Ok);
    ASSERT_EQ(sample->StartVideo(QStringLiteral("B"), false, selected), CaptureCode::Ok);
    EXPECT_FALSE(first->sourceAlive);
    EXPECT_TRUE(second->sourceAlive);
    // The first source's full history shows that the second start stops the first graph and
    // destroys its source before binding the second device.
    EXPECT_EQ(first->calls, (std::vector<std::string>{"build", "run", "stop", "destroy"}));
}

// Four capabilities whose device indices 0 to 3 are deliberately out of size order. SetUp clears
// the recorded calls so that each test sees only its own.
class VideoSampleResolutions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        camera = platform.addDevice(QStringLiteral("Cam"));
        camera->capabilities = {
            scriptedFormat(640, 480, FourCC_YUY2, 0), scriptedFormat(320, 240, FourCC_YUY2, 1),
            scriptedFormat(640, 360, FourCC_MJPG, 2), scriptedFormat(320, 240, FourCC_RGB24, 3)};
        sample = makeSample(platform);
        QString selected;
        ASSERT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Ok);
        camera->calls.clear();
    }

    ScriptedPlatform platform;
    std::shared_ptr<ScriptedCamera> camera;
    std::unique_ptr<TVideoSample> sample;
};

TEST_F(VideoSampleResolutions, ListIsSortedByWidthThenHeightKeepingDeviceOrderForEqualSizes)
{
    std::vector<std::int32_t> order;
    for (const TFormatInfo& f : sample->Formats())
        order.push_back(f.OIndex);
    // Sorting by width and then height gives 320x240 YUY2 (device index 1) and 320x240 RGB24 (3)
    // in their device order, then 640x360 (2), then 640x480 (0).
    EXPECT_EQ(order, (std::vector<std::int32_t>{1, 3, 2, 0}));

    QStringList texts{QStringLiteral("old")};
    sample->GetListOfVideoSizes(texts);
    // Each text entry is width*height, two blanks, and the four-character code in parentheses.
    // RGB24 shows as "RGB ".
    EXPECT_EQ(texts, (QStringList{QStringLiteral("320*240  (YUY2)"), QStringLiteral("320*240  (RGB )"),
                                  QStringLiteral("640*360  (MJPG)"), QStringLiteral("640*480  (YUY2)")}));
}

TEST_F(VideoSampleResolutions, SizeChangeSetsTheEntrysOwnCapabilityAndRunsAgain)
{
    EXPECT_EQ(sample->SetVideoSizeByListIndex(2), CaptureCode::Ok);
    // List entry 2 is the 640x360 format, whose device index happens to be 2. The sample stops the
    // graph, sets that capability and runs again.
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"stop", "setFormat:2", "run"}));
    EXPECT_EQ(sample->GetPlayState(), PS_Running);
}

TEST_F(VideoSampleResolutions, OutOfRangeIndexDoesNothing)
{
    // -1 and 4 lie just outside the valid list indices 0 to 3. Both return False without touching
    // the camera or the play state.
    for (const std::int32_t index : {-1, 4}) {
        EXPECT_EQ(sample->SetVideoSizeByListIndex(index), CaptureCode::False) << index;
        EXPECT_TRUE(camera->calls.empty()) << index;
        EXPECT_EQ(sample->GetPlayState(), PS_Running);
    }
}

TEST_F(VideoSampleResolutions, StopClearsTheListAndAStoppedGraphListsNothing)
{
    sample->StopVideo();
    QStringList texts{QStringLiteral("old")};
    sample->GetListOfVideoSizes(texts);
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_TRUE(sample->Formats().empty());
}

// fourCC is the code GetStreamInfo is expected to report, and topDown is the layout flag
// GetStreamLayout is expected to report.
struct StreamInfoCase
{
    const char* name;
    CaptureFormat current;
    std::int32_t width, height;
    std::uint32_t fourCC;
    bool topDown;
};

class VideoSampleStreamInfo : public ::testing::TestWithParam<StreamInfoCase>
{};

TEST_P(VideoSampleStreamInfo, ReportsSizeAndCompression)
{
    const StreamInfoCase& c = GetParam();
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    camera->current = c.current;
    auto sample = makeSample(platform);
    QString selected;
    ASSERT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Ok);
    camera->calls.clear();

    std::int32_t w = -1, h = -1;
    std::uint32_t code = 12345;
    EXPECT_EQ(sample->GetStreamInfo(w, h, code), CaptureCode::Ok);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(code, c.fourCC);
    EXPECT_EQ(sample->GetStreamLayout().TopDown, c.topDown);
    EXPECT_TRUE(camera->calls.empty()) << "the format is read without stopping the stream";
}

// The RGB24 cases expect code 0 rather than the format's own code. A negative height, as in
// 320x-240, is reported as a height of 240 with TopDown set.
INSTANTIATE_TEST_SUITE_P(
    VideoSample, VideoSampleStreamInfo,
    ::testing::Values(
        StreamInfoCase{"yuy2", scriptedFormat(640, 480, FourCC_YUY2), 640, 480, FourCC_YUY2, false},
        StreamInfoCase{"rgbBottomUp", scriptedFormat(320, 240, FourCC_RGB24), 320, 240, 0, false},
        StreamInfoCase{"rgbTopDown", scriptedFormat(320, -240, FourCC_RGB24), 320, 240, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoSample, FailedStreamQueryGivesZeroSizeAndKeepsTheCode)
{
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    auto sample = makeSample(platform);
    QString selected;
    ASSERT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Ok);
    camera->formatResult = CaptureCode::Fail;
    std::int32_t w = -1, h = -1;
    std::uint32_t code = 77;
    // On a failed query both sizes are zeroed, but the compression code keeps its prior value of
    // 77.
    EXPECT_EQ(sample->GetStreamInfo(w, h, code), CaptureCode::Fail);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(code, 77u);
}

// --- play states -----------------------------------------------------------------------

struct PlayStateCase
{
    const char* name;
    // Runs after StartVideo and before the camera's results are scripted, so any pause or stop it
    // makes sees the default Ok answers.
    std::function<void(TVideoSample&)> prepare;
    // The call under test, whose return value is compared with expectedResult.
    std::function<CaptureResult(TVideoSample&)> operation;
    // The answers the camera gives to pause and run during the operation.
    CaptureResult pauseResult, runResult;
    TPLAYSTATE expectedState;
    CaptureResult expectedResult;
};

class VideoSamplePlayState : public ::testing::TestWithParam<PlayStateCase>
{};

TEST_P(VideoSamplePlayState, FollowsTheStateTable)
{
    const PlayStateCase& c = GetParam();
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    auto sample = makeSample(platform);
    QString selected;
    ASSERT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Ok);
    if (c.prepare)
        c.prepare(*sample);
    camera->pauseResult = c.pauseResult;
    camera->runResult = c.runResult;
    // Every case scripts stop to answer False.
    camera->stopResult = CaptureCode::False;

    EXPECT_EQ(c.operation(*sample), c.expectedResult);
    EXPECT_EQ(sample->GetPlayState(), c.expectedState);
}

const auto pause = [](TVideoSample& s) {
    return s.PauseVideo();
};
const auto resume = [](TVideoSample& s) {
    return s.ResumeVideo();
};
const auto stop = [](TVideoSample& s) {
    return s.StopVideo();
};
const auto show = [](TVideoSample& s) {
    return s.SetPreviewState(true);
};
const auto hide = [](TVideoSample& s) {
    return s.SetPreviewState(false);
};
const auto restart = [](TVideoSample& s) {
    return s.RestartVideo();
};
// Puts the sample in the paused state before the test scripts pauseResult, relying on the default
// Ok answer.
const auto paused = [](TVideoSample& s) {
    ASSERT_EQ(s.PauseVideo(), CaptureCode::Ok);
};
const auto stopped = [](TVideoSample& s) {
    s.StopVideo();
};
// Short aliases that keep the rows of the state table readable.
constexpr CaptureResult Ok = CaptureCode::Ok, Fail = CaptureCode::Fail, No = CaptureCode::False;

// The rows expect these behaviours: pausing an already paused sample or resuming a running one
// returns Ok even though the camera is scripted to refuse. Pause or resume on a stopped sample
// returns False and leaves it stopped. A refused pause or resume keeps the previous state. Showing
// or restarting a stopped sample ends Running but returns run's code, even when that code is Fail.
INSTANTIATE_TEST_SUITE_P(
    VideoSample, VideoSamplePlayState,
    ::testing::Values(PlayStateCase{"pauseRunning", nullptr, pause, Ok, Ok, PS_Paused, Ok},
                      PlayStateCase{"pauseRunningRefused", nullptr, pause, Fail, Ok, PS_Running, Fail},
                      PlayStateCase{"pausePaused", paused, pause, Fail, Ok, PS_Paused, Ok},
                      PlayStateCase{"pauseStopped", stopped, pause, Ok, Ok, PS_Stopped, No},
                      PlayStateCase{"resumeStopped", stopped, resume, Ok, Ok, PS_Stopped, No},
                      PlayStateCase{"resumePaused", paused, resume, Ok, Ok, PS_Running, Ok},
                      PlayStateCase{"resumePausedRefused", paused, resume, Ok, Fail, PS_Paused, Fail},
                      PlayStateCase{"resumeRunning", nullptr, resume, Ok, Fail, PS_Running, Ok},
                      PlayStateCase{"showRunning", nullptr, show, Ok, Fail, PS_Running, Ok},
                      PlayStateCase{"showStoppedTakesRunsCode", stopped, show, Ok, Fail, PS_Running, Fail},
                      PlayStateCase{"stopPaused", paused, stop, Ok, Ok, PS_Stopped, No},
                      PlayStateCase{"hideRunning", nullptr, hide, Ok, Ok, PS_Stopped, No},
                      PlayStateCase{"restartStoppedTakesRunsCode", stopped, restart, Ok, Fail, PS_Running,
                                    Fail}),
    [](const auto& info) { return std::string(info.param.name); });

// --- image controls --------------------------------------------------------------------

class VideoSampleImageControls : public ::testing::Test
{
protected:
    // Scripts the brightness control's range and current value on a fresh camera, then starts the
    // sample. Each test calls this once, since it adds a new device each time.
    void start(ImageControlRange range, std::int32_t actual)
    {
        camera = platform.addDevice(QStringLiteral("Cam"));
        camera->hasControls = true;
        camera->ranges[ImageControl_Brightness] = range;
        camera->values[ImageControl_Brightness] = actual;
        sample = makeSample(platform);
        QString selected;
        ASSERT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Ok);
    }

    ScriptedPlatform platform;
    std::shared_ptr<ScriptedCamera> camera;
    std::unique_ptr<TVideoSample> sample;
};

struct PercentCase
{
    const char* name;
    ImageControlRange range;
    std::int32_t percent;
    std::int32_t expectedValue;
};

class VideoSampleSetPercent : public VideoSampleImageControls,
                              public ::testing::WithParamInterface<PercentCase>
{};

TEST_P(VideoSampleSetPercent, SetsTheValueOfThePercentage)
{
    const PercentCase& c = GetParam();
    start(c.range, 7);
    sample->SetVideoPropAmpPercent(ImageControl_Brightness, c.percent);
    EXPECT_EQ(camera->values[ImageControl_Brightness], c.expectedValue);
    EXPECT_EQ(camera->lastSetFlags[ImageControl_Brightness], c.range.flags);
}

// Fields in order are min, max, step, default and flags, as the range query test reads them back.
constexpr ImageControlRange byte{0, 255, 1, 100, ImageControlManual};
constexpr ImageControlRange stepped{-64, 64, 10, 3, ImageControlManual | ImageControlAuto};

// Worked cases: 50% of 0..255 is 127.5, which rounds half to even to 128. For the stepped range,
// 50% of the span 128 is 64, which truncates to the step 10 as 60, giving -64 + 60 = -4.
// Percentages above 100 or below 0 set the default (100 and 3), and the range's flags are passed
// to the camera.
INSTANTIATE_TEST_SUITE_P(VideoSample, VideoSampleSetPercent,
                         ::testing::Values(PercentCase{"halfRoundsToEven", byte, 50, 128},
                                           PercentCase{"truncatedToStep", stepped, 50, -4},
                                           PercentCase{"zeroIsMin", byte, 0, 0},
                                           PercentCase{"hundredIsMax", byte, 100, 255},
                                           PercentCase{"aboveHundredIsDefault", byte, 101, 100},
                                           PercentCase{"negativeIsDefault", stepped, -5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GetPercentCase
{
    const char* name;
    ImageControlRange range;
    std::int32_t actual;
    std::int32_t expectedPercent;
};

class VideoSampleGetPercent : public VideoSampleImageControls,
                              public ::testing::WithParamInterface<GetPercentCase>
{};

TEST_P(VideoSampleGetPercent, RoundsTheQuotientHalvesToEven)
{
    const GetPercentCase& c = GetParam();
    start(c.range, c.actual);
    std::int32_t percent = 999;
    sample->GetVideoPropAmpPercent(ImageControl_Brightness, percent);
    EXPECT_EQ(percent, c.expectedPercent);
}

// Worked cases: 128 in 0..255 is 50.2%, reported as 50. In 0..200, a value of 1 is 0.5%, which
// rounds to 0, and a value of 3 is 1.5%, which rounds to 2. In -64..64 the ends map to 0 and 100.
INSTANTIATE_TEST_SUITE_P(VideoSample, VideoSampleGetPercent,
                         ::testing::Values(GetPercentCase{"plain", byte, 128, 50},
                                           GetPercentCase{"halfDown", {0, 200, 1, 0, 1}, 1, 0},
                                           GetPercentCase{"halfUp", {0, 200, 1, 0, 1}, 3, 2},
                                           GetPercentCase{"negativeRange", stepped, -64, 0},
                                           GetPercentCase{"top", stepped, 64, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoSampleImageControls, RangeQueryFillsDefaultsAndReadsTheActualValue)
{
    start(stepped, 12);
    std::int32_t min = 0, max = 0, step = 0, def = 0, flags = 0, actual = 0;
    EXPECT_EQ(sample->GetVideoPropAmpEx(ImageControl_Brightness, min, max, step, def, flags, actual),
              CaptureCode::Ok);
    // flags come from the control's current setting, which the camera always reports as manual,
    // and not from the range's manual-plus-auto flags. actual is the scripted value 12.
    EXPECT_EQ(std::vector<std::int32_t>({min, max, step, def, flags, actual}),
              std::vector<std::int32_t>({-64, 64, 10, 3, ImageControlManual, 12}));

    // A control the device lacks fails and reads as -1 percent.
    EXPECT_EQ(sample->GetVideoPropAmpEx(ImageControl_Gain, min, max, step, def, flags, actual),
              CaptureCode::PropIdUnsupported);
    std::int32_t percent = 0;
    sample->GetVideoPropAmpPercent(ImageControl_Gain, percent);
    EXPECT_EQ(percent, -1);
}

// With no image controls, get and set both return False, and the percentage reads -1.
TEST(VideoSample, DeviceWithoutImageControlsAnswersOneAndMinusOnePercent)
{
    ScriptedPlatform platform;
    platform.addDevice(QStringLiteral("Cam"));
    auto sample = makeSample(platform);
    QString selected;
    ASSERT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Ok);
    std::int32_t v = 0;
    EXPECT_EQ(sample->GetVideoPropAmpEx(ImageControl_Brightness, v, v, v, v, v, v), CaptureCode::False);
    EXPECT_EQ(sample->SetVideoPropAmpEx(ImageControl_Brightness, 1, 5), CaptureCode::False);
    std::int32_t percent = 0;
    sample->GetVideoPropAmpPercent(ImageControl_Brightness, percent);
    EXPECT_EQ(percent, -1);
}

// --- frames and tear-down --------------------------------------------------------------

TEST(VideoSample, FramesReachTheReceiverOnlyOnceSetAndNotAfterDestroy)
{
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    auto sample = makeSample(platform);
    QString selected;
    ASSERT_EQ(sample->StartVideo(QString(), false, selected), CaptureCode::Ok);

    std::vector<std::int32_t> sizes;
    // No receiver is set on the sample yet, so this frame must not reach any callback.
    camera->deliver({1, 2, 3}); // before SetCallBack: dropped
    sample->SetCallBack([&](const std::uint8_t* pb, std::int32_t& size) {
        EXPECT_EQ(pb[0], 9);
        sizes.push_back(size);
    });
    camera->deliver({9, 8});
    // A zero-length frame reaches the graph's receiver but not the callback, so only the two-byte
    // frame is recorded.
    camera->deliver({});
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{2}));

    // Destroy must release the source, which the scripted destructor marks by clearing
    // sourceAlive, and leave the sample stopped.
    sample->Destroy();
    EXPECT_FALSE(camera->sourceAlive);
    EXPECT_EQ(sample->GetPlayState(), PS_Stopped);
}

TEST(VideoSample, PropertyDialogSeesTheFormatsWhileTheGraphIsStopped)
{
    ScriptedPlatform platform;
    auto camera = platform.addDevice(QStringLiteral("Cam"));
    camera->capabilities = {scriptedFormat(640, 480, FourCC_YUY2, 0),
                            scriptedFormat(320, 240, FourCC_YUY2, 1)};
    QStringList shown;
    int current = -2;
    std::vector<std::string> callsDuringDialog;
    // The hook records what the dialog sees and selects sorted entry 0, which is 320x240 with
    // device index 1.
    PropertyDialogHook dialog = [&](const QString& caption, CaptureProperties& properties) {
        EXPECT_TRUE(caption.isEmpty());
        shown = properties.formats();
        current = properties.currentFormat();
        callsDuringDialog = camera->calls;
        properties.selectFormat(0);
    };
    CaptureResult hr;
    TVideoSample sample(platform, dialog, false, 0, hr);
    QString selected;
    ASSERT_EQ(sample.StartVideo(QString(), false, selected), CaptureCode::Ok);
    camera->calls.clear();

    EXPECT_EQ(sample.ShowPropertyDialog_CaptureStream(), CaptureCode::Ok);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("320*240  (YUY2)"), QStringLiteral("640*480  (YUY2)")}));
    // The camera's current format is 640x480, which sits at sorted position 1.
    EXPECT_EQ(current, 1);
    EXPECT_EQ(callsDuringDialog, (std::vector<std::string>{"stop"}));
    // The only call made while the dialog was open is stop. After it closes, the chosen entry's
    // device index 1 is set and the graph runs again.
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"stop", "setFormat:1", "run"}));
}

} // namespace
