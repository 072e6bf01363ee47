/*
 * Drives one camera through a CapturePlatform. StartVideo binds a device by name or by "#n"
 * position and loads its format list. RestartVideo then builds the source's graph once and runs
 * it, and each frame passes through deliverFrame to the receiver set by SetCallBack. g_psCurrent
 * holds the play state that Pause, Resume, Stop and SetPreviewState move between, and FormatArr
 * holds the formats sorted by size, each keeping the device's own index. Image controls reach the
 * source only when it reports having them, and the nested Properties class gives the dialog hook a
 * view of the same formats and controls.
 */
#include "capture/TVideoSample.h"

#include "capture/FourCC.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

// Rounds from floor division plus remainder, so the rule also holds for negative quotients: 5/2
// gives 2, 7/2 gives 4 and -5/2 gives -2.
std::int64_t roundHalfEven(std::int64_t num, std::int64_t den)
{
    // Moving the sign onto the numerator keeps den positive, which the remainder range below
    // relies on.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    std::int64_t q = num / den;
    std::int64_t r = num % den;
    // Bring the remainder to [0, den) so q is the floor.
    if (r < 0) {
        r += den;
        --q;
    }
    // The remainder is now in [0, den): above half rounds up, and exactly half rounds up only from
    // an odd floor. For -5/2 the floor is -3 with remainder 1, a half, so the result is -2.
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return q;
}

// Names keep the platform's order, the same order that the "#n" positions in
// ConnectToCaptureDevice count. An exception from enumeration is reported as Fail, with the list
// left empty.
CaptureResult GetCaptureDeviceList(CapturePlatform& platform, QStringList& SL)
{
    SL.clear();
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    CaptureResult hr;
    try {
        hr = platform.enumerateDevices(devices);
    } catch (...) {
        return CaptureCode::Fail;
    }
    for (const auto& device : devices)
        SL.append(device->friendlyName());
    return hr;
}

// The property dialog's view of this object while the graph stands still.
class TVideoSample::Properties : public CaptureProperties
{
public:
    explicit Properties(TVideoSample& owner) : fOwner(owner) {}

    QStringList formats() const override
    {
        QStringList list;
        for (const TFormatInfo& f : fOwner.FormatArr)
            list.append(QStringLiteral("%1*%2  (%3)").arg(f.Width).arg(f.Height).arg(fourCCText(f.FourCC)));
        return list;
    }

    // FormatArr holds absolute heights, so the current height is compared without its sign. The
    // result is -1 when there is no source, the query fails or no entry matches.
    int currentFormat() const override
    {
        CaptureFormat current;
        if (!fOwner.fSource || fOwner.fSource->currentFormat(current) != CaptureCode::Ok)
            return -1;
        for (size_t i = 0; i < fOwner.FormatArr.size(); ++i) {
            const TFormatInfo& f = fOwner.FormatArr[i];
            if (f.Width == current.width && f.Height == std::abs(current.height) &&
                f.FourCC == current.fourCC)
                return int(i);
        }
        return -1;
    }

    void selectFormat(int listIndex) override
    {
        // The dialog's index counts the sorted list, and OIndex turns it into the device's own
        // format index.
        if (fOwner.fSource && listIndex >= 0 && listIndex < int(fOwner.FormatArr.size()))
            fOwner.fSource->setFormat(fOwner.FormatArr[size_t(listIndex)].OIndex);
    }

    std::vector<ImageControlSetting> imageControls() const override
    {
        static const char* const names[] = {"Brilho",    "Contraste",         "Matiz",
                                            "Saturação", "Nitidez",           "Gama",
                                            "Cor",       "Balanço de branco", "Compensação de luz de fundo",
                                            "Ganho"};
        std::vector<ImageControlSetting> list;
        // A control whose query fails is left out, so the list can hold fewer entries than the
        // range of controls.
        for (std::int32_t c = ImageControl_Brightness; c <= ImageControl_Gain; ++c) {
            ImageControlSetting s;
            s.control = c;
            s.name = QString::fromUtf8(names[c]);
            std::int32_t flags = 0;
            if (fOwner.GetVideoPropAmpEx(c, s.min, s.max, s.step, s.defaultValue, flags, s.value) !=
                CaptureCode::Ok)
                continue;
            ImageControlRange range;
            if (fOwner.fSource->imageControlRange(c, range) == CaptureCode::Ok)
                s.canBeAutomatic = (range.flags & ImageControlAuto) != 0;
            // Only a flag value exactly equal to ImageControlAuto counts as automatic.
            s.automatic = flags == ImageControlAuto;
            list.push_back(s);
        }
        return list;
    }

    void setImageControl(std::int32_t control, std::int32_t value, bool automatic) override
    {
        fOwner.SetVideoPropAmpEx(control, automatic ? ImageControlAuto : ImageControlManual, value);
    }

private:
    TVideoSample& fOwner;
};

TVideoSample::TVideoSample(CapturePlatform& platform, PropertyDialogHook owner, bool ForceRGB,
                           std::int32_t /*WhichMethodToCallback: both deliver the same buffer here*/,
                           CaptureResult& HR)
    : fPlatform(platform), ghApp(std::move(owner))
{
    // The graph carries frames in the camera's own format; there is no converter to force
    // RGB with, so asking for it is reported and otherwise ignored.
    HR = ForceRGB ? CaptureCode::NotImplemented : CaptureCode::Ok;
}

TVideoSample::~TVideoSample()
{
    Destroy();
}

CaptureResult TVideoSample::StartVideo(const QString& CaptureDeviceName, bool Visible,
                                       QString& DeviceSelected)
{
    // Any previous source is stopped and dropped first, and the flags are reset so that
    // RestartVideoEx builds the graph for the new source.
    if (fSource) {
        fSource->stop();
        fSource.reset();
    }
    fGraphBuilt = false;
    fHasImageControls = false;
    g_psCurrent = PS_Stopped;
    fVisible = Visible;

    std::unique_ptr<CaptureSource> source;
    // On failure the previous source is already gone, so the object is left with no source and
    // Stopped.
    const CaptureResult hr = ConnectToCaptureDevice(CaptureDeviceName, DeviceSelected, &source);
    if (CaptureCode::failed(hr))
        return hr;
    if (!source)
        return CaptureCode::Fail;
    fSource = std::move(source);
    // The format list is read before the graph is built and run.
    LoadListOfResolution();
    return RestartVideo();
}

CaptureResult TVideoSample::RestartVideo()
{
    return RestartVideoEx(fVisible);
}

CaptureResult TVideoSample::RestartVideoEx(bool /*Visible: no on-screen preview on this platform*/)
{
    if (!fSource)
        return CaptureCode::False;
    fHasImageControls = fSource->hasImageControls();
    // The graph is built once per source, and later restarts only run it. The frame lambda
    // captures this, which is why Destroy resets the source before the object goes.
    if (!fGraphBuilt) {
        CaptureResult hr;
        try {
            hr = fSource->build(
                [this](const std::uint8_t* data, std::int32_t size) { deliverFrame(data, size); });
        } catch (...) {
            hr = CaptureCode::Exception;
        }
        if (hr != CaptureCode::Ok)
            return hr;
        fGraphBuilt = true;
    }
    const CaptureResult hr = fSource->run();
    g_psCurrent = PS_Running;
    return hr;
}

// Runs on the platform's streaming thread, and empty or negative sizes are dropped before the lock
// is taken.
void TVideoSample::deliverFrame(const std::uint8_t* data, std::int32_t size) noexcept
{
    if (size <= 0)
        return;
    try {
        std::lock_guard lock(fCallBackMutex);
        // Frames before SetCallBack have no receiver; the old window-message fall-back
        // went to a window that ignored them, so they are dropped.
        if (CallBack)
            CallBack(data, size);
    } catch (...) {
        // Nothing may unwind into the platform's streaming thread.
    }
}

CaptureResult TVideoSample::ConnectToCaptureDevice(const QString& DeviceName, QString& DeviceSelected,
                                                   std::unique_ptr<CaptureSource>* ppSource)
{
    DeviceSelected.clear();
    QString wanted = DeviceName.trimmed();
    // An empty or blank name means the first device.
    if (wanted.isEmpty())
        wanted = QStringLiteral("#1");
    if (!ppSource)
        return CaptureCode::Pointer;

    std::vector<std::shared_ptr<CaptureDevice>> devices;
    CaptureResult hr;
    try {
        hr = fPlatform.enumerateDevices(devices);
    } catch (...) {
        return CaptureCode::Fail;
    }
    if (CaptureCode::failed(hr))
        return hr;
    if (devices.empty())
        return CaptureCode::Fail;

    const QString wantedUpper = wanted.toUpper();
    // Two characters starting with '#' select a device by 1-based position, so only devices 1 to 9
    // can be reached that way. "#3" matches the third device whatever its name.
    const bool byPosition = wanted.size() == 2 && wanted[0] == QLatin1Char('#');
    int position = 0;
    hr = CaptureCode::Ok;
    // The first device that matches by case-insensitive trimmed name or by position is bound, and
    // its result is returned without trying later devices. False means nothing matched.
    for (const auto& device : devices) {
        try {
            ++position;
            const QString name = device->friendlyName().trimmed();
            const bool match =
                name.toUpper() == wantedUpper ||
                (byPosition && position <= 9 && wanted[1] == QLatin1Char(char('0' + position)));
            if (!match)
                continue;
            DeviceSelected = name;
            std::unique_ptr<CaptureSource> source;
            hr = device->bind(source);
            if (hr == CaptureCode::Ok && source) {
                *ppSource = std::move(source);
                return CaptureCode::Ok;
            }
            // A bind that reports Ok but yields no source is treated as Fail.
            if (hr == CaptureCode::Ok)
                hr = CaptureCode::Fail;
            return hr;
        } catch (...) {
            return CaptureCode::Fail;
        }
    }
    return CaptureCode::False;
}

CaptureResult TVideoSample::LoadListOfResolution()
{
    FormatArr.clear();
    if (!fSource)
        return CaptureCode::False;
    std::vector<CaptureFormat> caps;
    const CaptureResult hr = fSource->formats(caps);
    if (hr != CaptureCode::Ok)
        return hr;
    for (const CaptureFormat& c : caps)
        FormatArr.push_back({c.width, std::abs(c.height), c.sampleSize, c.index, c.fourCC});

    // Ascending by width, then height; equal sizes keep the device's order.
    std::stable_sort(FormatArr.begin(), FormatArr.end(), [](const TFormatInfo& a, const TFormatInfo& b) {
        return a.Width < b.Width || (a.Width == b.Width && a.Height < b.Height);
    });
    return hr;
}

CaptureResult TVideoSample::PauseVideo()
{
    // Pausing works only from Running. An already paused graph answers Ok and a stopped one
    // answers False.
    switch (g_psCurrent) {
    case PS_Running: {
        const CaptureResult hr = fSource ? fSource->pause() : CaptureCode::False;
        if (hr == CaptureCode::Ok)
            g_psCurrent = PS_Paused;
        return hr;
    }
    case PS_Paused:
        return CaptureCode::Ok;
    case PS_Stopped:
        break;
    }
    return CaptureCode::False;
}

CaptureResult TVideoSample::ResumeVideo()
{
    switch (g_psCurrent) {
    // Resuming works only from Paused, by running the source again.
    case PS_Paused: {
        const CaptureResult hr = fSource ? fSource->run() : CaptureCode::False;
        if (hr == CaptureCode::Ok)
            g_psCurrent = PS_Running;
        return hr;
    }
    case PS_Running:
        return CaptureCode::Ok;
    case PS_Stopped:
        break;
    }
    return CaptureCode::False;
}

CaptureResult TVideoSample::StopVideo()
{
    const CaptureResult hr = fSource ? fSource->stop() : CaptureCode::Ok;
    g_psCurrent = PS_Stopped;
    // Clearing the list leaves the sizes empty until StartVideo loads them again.
    FormatArr.clear();
    return hr;
}

CaptureResult TVideoSample::SetPreviewState(bool nShow)
{
    if (!fSource)
        return CaptureCode::Ok;
    if (nShow) {
        if (g_psCurrent == PS_Running)
            return CaptureCode::Ok;
        const CaptureResult hr = fSource->run();
        g_psCurrent = PS_Running;
        return hr;
    }
    const CaptureResult hr = fSource->stop();
    g_psCurrent = PS_Stopped;
    return hr;
}

void TVideoSample::SetCallBack(TVideoSampleCallBack CB)
{
    std::lock_guard lock(fCallBackMutex);
    CallBack = std::move(CB);
}

void TVideoSample::GetListOfVideoSizes(QStringList& VidSize) const
{
    VidSize.clear();
    if (g_psCurrent == PS_Stopped)
        return;
    for (const TFormatInfo& f : FormatArr)
        VidSize.append(QStringLiteral("%1*%2  (%3)").arg(f.Width).arg(f.Height).arg(fourCCText(f.FourCC)));
}

CaptureResult TVideoSample::SetVideoSizeByListIndex(std::int32_t ListIndex)
{
    // ListIndex counts the sorted FormatArr, and its OIndex is what the source receives. The
    // source is stopped around the change and run again, and the result is setFormat's alone.
    if (ListIndex < 0 || ListIndex >= std::int32_t(FormatArr.size()) || !fSource)
        return CaptureCode::False;
    const std::int32_t index = FormatArr[size_t(ListIndex)].OIndex;
    fSource->stop();
    const CaptureResult hr = fSource->setFormat(index);
    fSource->run();
    return hr;
}

CaptureResult TVideoSample::GetStreamInfo(std::int32_t& Width, std::int32_t& Height, std::uint32_t& FourCC)
{
    // Width and Height read 0 when there is no source or the query fails.
    Width = 0;
    Height = 0;
    if (!fSource)
        return CaptureCode::False;
    // The source records the format of the frames as they are negotiated, so nothing has
    // to stop for the question.
    CaptureFormat current;
    const CaptureResult hr = fSource->currentFormat(current);
    if (hr == CaptureCode::Ok) {
        Width = current.width;
        Height = std::abs(current.height);
        // 24-bit RGB is reported as FourCC 0. fLayout is refreshed only here, for GetStreamLayout.
        FourCC = current.fourCC == FourCC_RGB24 ? 0 : current.fourCC;
        fLayout = {current.height < 0, current.redFirst};
    }
    return hr;
}

CaptureResult TVideoSample::ShowPropertyDialogEx(const QString& caption)
{
    if (!ghApp)
        return CaptureCode::NoInterface;
    // Properties lives in this stack frame, so the hook must not keep it beyond its call.
    Properties properties(*this);
    ghApp(caption, properties);
    return CaptureCode::Ok;
}

CaptureResult TVideoSample::ShowPropertyDialog()
{
    if (!fSource)
        return CaptureCode::False;
    return ShowPropertyDialogEx(QStringLiteral("Video Capture"));
}

CaptureResult TVideoSample::ShowPropertyDialog_CaptureStream()
{
    if (!fSource)
        return CaptureCode::False;
    fSource->stop();
    // The dialog is a window and may throw; the graph runs again whatever happens.
    struct Rerun
    {
        CaptureSource& source;
        // Runs when ShowPropertyDialogEx returns or throws, after the result has been taken.
        ~Rerun() { source.run(); }
    } rerun{*fSource};
    return ShowPropertyDialogEx(QString());
}

CaptureResult TVideoSample::ShowVfWCaptureDlg()
{
    // No capture source of this platform has the old drivers' source dialog.
    if (!fSource)
        return CaptureCode::False;
    // Stopping and running again leaves the stream as it was, and the result is NoInterface
    // whenever a source exists.
    fSource->stop();
    fSource->run();
    return CaptureCode::NoInterface;
}

CaptureResult TVideoSample::GetVideoPropAmpEx(std::int32_t Prop, std::int32_t& pMin, std::int32_t& pMax,
                                              std::int32_t& pSteppingDelta, std::int32_t& pDefault,
                                              std::int32_t& pCapsFlags, std::int32_t& pActual)
{
    if (!fSource || !fHasImageControls)
        return CaptureCode::False;
    ImageControlRange range;
    // The outputs are filled from the range even when the query fails. pActual starts at the
    // default and takes the live value only if the range query succeeded.
    CaptureResult hr = fSource->imageControlRange(Prop, range);
    pMin = range.min;
    pMax = range.max;
    pSteppingDelta = range.step;
    pDefault = range.defaultValue;
    pCapsFlags = range.flags;
    pActual = range.defaultValue;
    if (hr == CaptureCode::Ok)
        hr = fSource->imageControl(Prop, pActual, pCapsFlags);
    return hr;
}

CaptureResult TVideoSample::SetVideoPropAmpEx(std::int32_t Prop, std::int32_t pCapsFlags,
                                              std::int32_t pActual)
{
    if (!fSource || !fHasImageControls)
        return CaptureCode::False;
    return fSource->setImageControl(Prop, pActual, pCapsFlags);
}

void TVideoSample::GetVideoPropAmpPercent(std::int32_t Prop, std::int32_t& AcPerCent)
{
    std::int32_t min = 0, max = 0, step = 0, def = 0, flags = 0, actual = 0;
    if (GetVideoPropAmpEx(Prop, min, max, step, def, flags, actual) != CaptureCode::Ok) {
        AcPerCent = -1;
        return;
    }
    // Exact rational arithmetic: the halves must round to even as decimal values, which a
    // binary floating-point product does not guarantee.
    const std::int64_t span = std::int64_t(max) - min;
    // With min 0, max 255 and actual 128, the ratio 12800/255 is about 50.2, so the result is 50.
    // Equal min and max give 0, and a failed query gives -1.
    AcPerCent = span == 0 ? 0 : std::int32_t(roundHalfEven((std::int64_t(actual) - min) * 100, span));
}

void TVideoSample::SetVideoPropAmpPercent(std::int32_t Prop, std::int32_t AcPerCent)
{
    std::int32_t min = 0, max = 0, step = 0, def = 0, flags = 0, actual = 0;
    if (GetVideoPropAmpEx(Prop, min, max, step, def, flags, actual) != CaptureCode::Ok)
        return;
    ImageControlRange range;
    // The range is read again for its flags, which are passed on with the new value.
    fSource->imageControlRange(Prop, range);
    std::int32_t value;
    // Percentages outside 0 to 100 restore the device default.
    if (AcPerCent < 0 || AcPerCent > 100) {
        value = def;
    } else {
        // With min 0, max 255 and 50 percent, the exact 127.5 rounds to the even 128. With step 10
        // it then becomes 120 before min is added back.
        std::int64_t v = roundHalfEven((std::int64_t(max) - min) * AcPerCent, 100);
        if (step != 0)
            v = v / step * step;
        value = std::int32_t(v + min);
    }
    fSource->setImageControl(Prop, value, range.flags);
}

void TVideoSample::Destroy()
{
    if (!fSource)
        return;
    // Stop first: once stop returns, the streaming thread is out of deliverFrame for good.
    SetPreviewState(false);
    fSource->stop();
    // The receiver is cleared only after stop, so no frame reaches it once Destroy returns.
    SetCallBack(nullptr);
    g_psCurrent = PS_Stopped;
    try {
        // Destroying the source is wrapped because nothing in this class may throw, and the
        // remaining fields are reset whatever happens.
        fSource.reset();
    } catch (...) {
    }
    fGraphBuilt = false;
    fHasImageControls = false;
    FormatArr.clear();
}
