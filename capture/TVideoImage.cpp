/*
 * Runs a camera between two threads. On the streaming thread, CallBack copies each frame into one
 * of three ring slots and posts an event to a Receiver on the interface thread. There WndProc
 * holds the newest slot, unpacks it into the bitmap, paints the canvas and raises the new-frame
 * event. fRingMutex guards only the ring's bookkeeping, and frame bytes are copied outside it. An
 * idle tick, refreshed whenever the interface thread's dispatcher is about to block, lets the
 * streaming thread drop frames while that thread has been busy for over a second.
 */
#include "capture/TVideoImage.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QThread>

#include <chrono>
#include <cstring>
#include <thread>

std::uint32_t captureTickCount()
{
    using namespace std::chrono;
    // Truncation to 32 bits wraps after about 49.7 days; the FPS measure subtracts in uint32, so
    // one wrap between measurements still gives the right interval.
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// Registered once, so the Receiver can tell frame events from Qt's own.
const QEvent::Type FrameEventType = QEvent::Type(QEvent::registerEventType());

// The frame message: carries nothing, the newest ring slot is always the one painted.
class FrameEvent : public QEvent
{
public:
    FrameEvent() : QEvent(FrameEventType) {}
};

} // namespace

// Lives on the interface thread and receives the posted frame events there.
class TVideoImage::Receiver : public QObject
{
public:
    explicit Receiver(TVideoImage& owner) : fOwner(owner) {}

    bool event(QEvent* e) override
    {
        if (e->type() != FrameEventType)
            return QObject::event(e);
        fOwner.WndProc();
        return true;
    }

private:
    TVideoImage& fOwner;
};

// A hold on the newest ring slot, taken on the interface thread: until it is released the
// streaming thread neither rewrites nor reallocates that slot (it drops frames instead).
class TVideoImage::FrameHold
{
public:
    // Slot, size and sequence are read under one lock so they describe the same frame. The raised
    // reader count keeps CallBack from picking this slot.
    explicit FrameHold(TVideoImage& owner) : fOwner(owner)
    {
        std::lock_guard lock(fOwner.fRingMutex);
        fSlot = fOwner.fImagePtrIndex;
        fSize = fOwner.fImagePtrSize[size_t(fSlot)];
        fSeq = fOwner.fFrameSeq;
        ++fOwner.fReaders[size_t(fSlot)];
    }
    ~FrameHold()
    {
        std::lock_guard lock(fOwner.fRingMutex);
        --fOwner.fReaders[size_t(fSlot)];
    }
    FrameHold(const FrameHold&) = delete;
    FrameHold& operator=(const FrameHold&) = delete;

    std::int32_t size() const { return fSize; }
    // Null before the first frame.
    const std::uint8_t* data() const { return fSize > 0 ? fOwner.fImagePtr[size_t(fSlot)].data() : nullptr; }
    std::uint64_t seq() const { return fSeq; }

private:
    TVideoImage& fOwner;
    int fSlot;
    std::int32_t fSize;
    std::uint64_t fSeq;
};

// The Receiver has no parent and is created here, so it belongs to the interface thread and posted
// events are delivered there.
TVideoImage::TVideoImage(CapturePlatform* platform)
    : fPlatform(platform ? platform : &defaultCapturePlatform()),
      fMessageHWND(std::make_unique<Receiver>(*this))
{
    fReport = [](const std::exception& e) {
        qWarning("Camera frame: %s", e.what());
    };
    // The receiver is the connection's context, so the connection also ends when the receiver is
    // deleted. Without a dispatcher IdleEventTick stays 0, and CallBack drops frames once the tick
    // is past 1000.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread())) {
        AppEvent = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, fMessageHWND.get(),
                                    [this] { AppEventsIdle(); });
    }
}

TVideoImage::~TVideoImage()
{
    // Stopping first ensures no CallBack posts to a receiver that is about to be deleted.
    VideoStop();
    QObject::disconnect(AppEvent);
    // Deleting the receiver drops frame events still queued for it.
    fMessageHWND.reset();
}

CaptureResult TVideoImage::GetListOfDevices(QStringList& DeviceList)
{
    return GetCaptureDeviceList(*fPlatform, DeviceList);
}

void TVideoImage::SetDisplayCanvas(QImage* Canvas, std::function<void()> changed)
{
    fDisplayCanvas = Canvas;
    fCanvasChanged = std::move(changed);
}

void TVideoImage::AppEventsIdle()
{
    IdleEventTick.store(captureTickCount());
}

std::int32_t TVideoImage::VideoStart(const QString& DeviceName)
{
    fSkipCnt = 0;
    fFrameCnt = 0;
    f30FrameTick = 0;
    fFPS = 0.0;
    {
        std::lock_guard lock(fRingMutex);
        // Cleared so the first frame of the new stream is converted even if the sequence matches.
        fImageUnpacked = false;
    }
    if (VideoSample)
        VideoStop();

    CaptureResult created = CaptureCode::Ok;
    VideoSample = std::make_unique<TVideoSample>(*fPlatform, fPropertyDialog, false, 0, created);

    QString selected;
    CaptureResult hr = VideoSample->StartVideo(DeviceName, false, selected);
    // On either failure the half-built sample is destroyed, so VideoSample is null after a return
    // of 1.
    if (CaptureCode::failed(hr)) {
        VideoStop();
        return 1;
    }
    std::int32_t width = 0, height = 0;
    std::uint32_t fourCC = 0;
    hr = VideoSample->GetStreamInfo(width, height, fourCC);
    if (CaptureCode::failed(hr)) {
        VideoStop();
        return 1;
    }
    takeStreamInfo(width, height, fourCC);
    setCallBack();
    return 0;
}

void TVideoImage::setCallBack()
{
    VideoSample->SetCallBack([this](const std::uint8_t* pb, std::int32_t& Size) { CallBack(pb, Size); });
}

void TVideoImage::takeStreamInfo(std::int32_t width, std::int32_t height, std::uint32_t fourCC)
{
    fWidth = width;
    fHeight = height;
    fFourCC = fourCC;
    fLayout = VideoSample->GetStreamLayout();
    // The bitmap is reallocated only on a change of size or format; it starts white until a frame
    // is drawn.
    if (fBitmap.width() != width || fBitmap.height() != height || fBitmap.format() != QImage::Format_BGR888) {
        fBitmap = QImage(width, height, QImage::Format_BGR888);
        fBitmap.fill(Qt::white);
    }
}

void TVideoImage::VideoStop()
{
    fFPS = 0.0;
    if (!VideoSample)
        return;
    try {
        // Destroying the graph waits for the streaming thread to leave CallBack; CallBack
        // never waits for this thread, so this cannot deadlock with a frame in flight.
        VideoSample.reset();
    } catch (...) {
        VideoSample.release();
    }
}

void TVideoImage::VideoPause()
{
    if (VideoSample)
        VideoSample->PauseVideo();
}

void TVideoImage::VideoResume()
{
    if (VideoSample)
        VideoSample->ResumeVideo();
}

void TVideoImage::GetListOfSupportedVideoSizes(QStringList& VidSize) const
{
    VidSize.clear();
    if (VideoSample)
        VideoSample->GetListOfVideoSizes(VidSize);
}

void TVideoImage::SetResolutionByIndex(std::int32_t Index)
{
    if (!VideoSample)
        return;
    VideoSample->SetVideoSizeByListIndex(Index);
    std::int32_t width = 0, height = 0;
    std::uint32_t fourCC = fFourCC;
    // Size, format and layout change only if the query succeeds; otherwise the old values stay.
    if (VideoSample->GetStreamInfo(width, height, fourCC) == CaptureCode::Ok)
        takeStreamInfo(width, height, fourCC);
}

void TVideoImage::ShowProperty_Stream()
{
    if (!VideoSample)
        return;
    VideoSample->ShowPropertyDialog_CaptureStream();
    std::int32_t width = 0, height = 0;
    std::uint32_t fourCC = fFourCC;
    // The dialog may change the format; if it can no longer be read, capture stops. Otherwise the
    // new format is taken and the callback is installed again.
    if (CaptureCode::failed(VideoSample->GetStreamInfo(width, height, fourCC))) {
        VideoStop();
        return;
    }
    takeStreamInfo(width, height, fourCC);
    setCallBack();
}

void TVideoImage::ShowProperty()
{
    if (VideoSample)
        VideoSample->ShowPropertyDialog();
}

void TVideoImage::ShowVfWCaptureDlg()
{
    if (VideoSample)
        VideoSample->ShowVfWCaptureDlg();
}

CaptureResult TVideoImage::GetVideoPropertySettings(TVideoProperty VP, std::int32_t& MinVal,
                                                    std::int32_t& MaxVal, std::int32_t& StepSize,
                                                    std::int32_t& Default, std::int32_t& Actual,
                                                    bool& AutoMode)
{
    // Minimum and maximum of -1 mean no range. The defaults are applied up front and again on
    // failure or False, so callers always read defined values.
    auto defaults = [&] {
        MinVal = -1;
        MaxVal = -1;
        StepSize = 0;
        Default = 0;
        Actual = 0;
        AutoMode = true;
    };
    defaults();
    if (!VideoSample)
        return CaptureCode::False;
    if (VP < VP_Brightness || VP > VP_Gain)
        return CaptureCode::False;
    std::int32_t flags = 0;
    const CaptureResult hr =
        VideoSample->GetVideoPropAmpEx(VP, MinVal, MaxVal, StepSize, Default, flags, Actual);
    if (CaptureCode::failed(hr) || hr == CaptureCode::False)
        defaults();
    else
        AutoMode = flags != ImageControlManual;
    return hr;
}

CaptureResult TVideoImage::SetVideoPropertySettings(TVideoProperty VP, std::int32_t Actual, bool AutoMode)
{
    if (!VideoSample)
        return CaptureCode::False;
    if (VP < VP_Brightness || VP > VP_Gain)
        return CaptureCode::False;
    return VideoSample->SetVideoPropAmpEx(VP, AutoMode ? ImageControlAuto : ImageControlManual, Actual);
}

// Streaming thread. Never waits for the interface thread: the ring lock is only ever held
// for a few assignments on either side.
void TVideoImage::CallBack(const std::uint8_t* pb, std::int32_t Size) noexcept
{
    try {
        const std::int32_t count = ++fFrameCnt;
        const std::uint32_t t = captureTickCount();
        // Every 30th frame: FPS = 30000 / ms for those 30 frames, so 1000 ms gives 30.0. A last
        // tick of 0 skips the first measurement.
        if (count % 30 == 0) {
            const std::uint32_t last = f30FrameTick.load();
            if (last != 0 && t != last)
                fFPS = 30000.0 / double(std::uint32_t(t - last));
            f30FrameTick = t;
        }
        // Signed 64-bit so a tick on either side of the idle tick counts. Frames more than a
        // second away from the last idle moment are dropped instead of queuing events.
        const std::int64_t sinceIdle = std::int64_t(t) - std::int64_t(IdleEventTick.load());
        if (sinceIdle > 1000 || sinceIdle < -1000) {
            ++fSkipCnt;
            return;
        }

        int slot;
        {
            std::lock_guard lock(fRingMutex);
            // Writes go to the slot after the newest (newest 2 gives slot 0), so the newest slot
            // is never overwritten.
            slot = (fImagePtrIndex + 1) % CBufferCnt;
            if (fReaders[size_t(slot)] > 0) {
                // Two newer frames arrived while the interface thread still reads this one.
                ++fSkipCnt;
                return;
            }
        }
        std::vector<std::uint8_t>& buffer = fImagePtr[size_t(slot)];
        // The old storage is freed before the new size is allocated, so a resize never holds both
        // at once.
        if (buffer.size() != size_t(Size)) {
            buffer.clear();
            buffer.shrink_to_fit();
            buffer.resize(size_t(Size));
        }
        std::memcpy(buffer.data(), pb, size_t(Size));
        {
            std::lock_guard lock(fRingMutex);
            fImagePtrSize[size_t(slot)] = Size;
            // Published only after the copy, under the lock. The sequence bump marks the bitmap as
            // stale.
            fImagePtrIndex = slot;
            ++fFrameSeq;
            fImageUnpacked = false;
        }
        // One event per published frame; the handler reads whichever slot is newest by then.
        QCoreApplication::postEvent(fMessageHWND.get(), new FrameEvent);
        std::this_thread::yield();
    } catch (...) {
        // An allocation failure loses this frame; nothing unwinds into the platform.
        ++fSkipCnt;
    }
}

void TVideoImage::WndProc()
{
    // A handler that spins the event loop would re-enter here; such nested frame events are
    // counted as skipped.
    if (fBusy) {
        ++fSkipCnt;
        return;
    }
    fBusy = true;
    try {
        // One frame for the painting and the event: the newest when the message is handled.
        const FrameHold frame(*this);
        {
            std::lock_guard lock(fRingMutex);
            // Forces PaintFrame to convert the held frame again, even if it was already unpacked.
            fImageUnpacked = false;
        }
        PaintFrame(frame);
        if (fOnNewFrame && frame.data()) {
            const std::int64_t accepted = acceptedFrameSize();
            // The frame must have the format's byte count, e.g. 614400 for 640x480 YUY2. A result
            // of -1 (Motion JPEG) accepts any size, and 0 never matches a frame that has data.
            if (accepted < 0 || accepted == frame.size()) {
                fNewFrameSize = frame.size();
                fOnNewFrame(*this, fWidth, fHeight, frame.data());
            }
        }
    } catch (const std::exception& e) {
        // fBusy is cleared on every exit path, or later frame events would all be skipped.
        fBusy = false;
        if (fReport)
            fReport(e);
        return;
    } catch (...) {
        fBusy = false;
        if (fReport)
            fReport(std::runtime_error("unknown error"));
        return;
    }
    fBusy = false;
}

void TVideoImage::PaintFrame(const FrameHold& frame)
{
    // Without a canvas nothing is converted here; GetBitmap still converts on demand.
    if (!fDisplayCanvas)
        return;
    unpack(frame);
    // The bitmap is still updated while someone else paints; only drawing onto the canvas waits.
    if (fDisplayCanvas->paintingActive())
        return;
    {
        QPainter painter(fDisplayCanvas);
        painter.drawImage(0, 0, fBitmap);
    }
    if (fCanvasChanged)
        fCanvasChanged();
}

void TVideoImage::unpack(const FrameHold& frame)
{
    {
        std::lock_guard lock(fRingMutex);
        // Conversion is skipped only when the bitmap already holds the newest published frame.
        if (fImageUnpacked && frame.seq() == fFrameSeq)
            return;
    }
    // Converting runs outside the lock; the hold keeps the slot's bytes unchanged meanwhile.
    const bool done = UnpackFrame(frame.size(), frame.data());
    std::lock_guard lock(fRingMutex);
    // A frame that arrived meanwhile is newer than the one just unpacked.
    if (done && frame.seq() == fFrameSeq)
        fImageUnpacked = true;
}

// Before the first frame the data is null, so UnpackFrame fails and the copy is the white bitmap.
// copy() gives the caller its own pixels.
void TVideoImage::GetBitmap(QImage& BMP)
{
    const FrameHold frame(*this);
    unpack(frame);
    BMP = fBitmap.copy();
}
