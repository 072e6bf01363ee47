#pragma once

#include "capture/CapturePlatform.h"
#include "capture/CaptureProperties.h"
#include "capture/FourCC.h"
#include "capture/TVideoSample.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum TVideoProperty : std::int32_t
{
    VP_Brightness = 0,
    VP_Contrast,
    VP_Hue,
    VP_Saturation,
    VP_Sharpness,
    VP_Gamma,
    VP_ColorEnable,
    VP_WhiteBalance,
    VP_BacklightCompensation,
    VP_Gain,
};

class TVideoImage;
using TNewVideoFrameEvent = std::function<void(TVideoImage& Sender, std::int32_t Width, std::int32_t Height,
                                               const std::uint8_t* DataPtr)>;

// The camera as the main window runs it: starts and stops a capture pipeline on a named
// device, takes each frame from the streaming thread into a ring of three buffers, and on
// the interface thread converts the newest one to a 24-bit picture (Format_BGR888), paints
// it on the display canvas and hands out copies. Create, use and destroy it on the
// interface thread.
class TVideoImage
{
public:
    // `platform` defaults to the system's (GStreamer) devices; it must outlive the object.
    explicit TVideoImage(CapturePlatform* platform = nullptr);
    ~TVideoImage();
    TVideoImage(const TVideoImage&) = delete;
    TVideoImage& operator=(const TVideoImage&) = delete;

    CaptureResult GetListOfDevices(QStringList& DeviceList);
    // Frames are drawn unscaled at the canvas's top-left corner; `changed` runs after each
    // drawing (the desk shows the canvas there). Painting is skipped while someone else
    // paints on the canvas. nullptr: no live picture.
    void SetDisplayCanvas(QImage* Canvas, std::function<void()> changed = {});
    // Shows the camera's format dialog; owned by the main window.
    void SetPropertyDialog(PropertyDialogHook dialog) { fPropertyDialog = std::move(dialog); }
    // Receives exceptions raised while a frame is handled (the application's error box).
    void SetExceptionReport(std::function<void(const std::exception&)> report)
    {
        fReport = std::move(report);
    }

    // 0 started, 1 failed.
    std::int32_t VideoStart(const QString& DeviceName);
    void VideoStop();
    void VideoPause();
    void VideoResume();
    void GetListOfSupportedVideoSizes(QStringList& VidSize) const;
    void SetResolutionByIndex(std::int32_t Index);
    void GetBitmap(QImage& BMP);
    void ShowProperty_Stream();
    void ShowProperty();
    void ShowVfWCaptureDlg();
    CaptureResult GetVideoPropertySettings(TVideoProperty VP, std::int32_t& MinVal, std::int32_t& MaxVal,
                                           std::int32_t& StepSize, std::int32_t& Default,
                                           std::int32_t& Actual, bool& AutoMode);
    CaptureResult SetVideoPropertySettings(TVideoProperty VP, std::int32_t Actual, bool AutoMode);

    std::int32_t VideoWidth() const { return fWidth; }
    std::int32_t VideoHeight() const { return fHeight; }
    std::uint32_t VideoFourCC() const { return fFourCC; }
    double FramesPerSecond() const { return fFPS.load(); }
    std::int32_t FramesSkipped() const { return fSkipCnt.load(); }
    std::int32_t FramesReceived() const { return fFrameCnt.load(); }
    bool IsPaused() const { return VideoSample && VideoSample->GetPlayState() == PS_Paused; }
    // The event runs on the interface thread after a frame was painted, with the newest
    // frame's bytes, held so that the streaming thread leaves them alone until it returns.
    // It is raised only for a frame of the current format's byte count (any size for
    // Motion JPEG); NewFrameSize() gives that count during the event.
    void SetOnNewVideoFrame(TNewVideoFrameEvent event) { fOnNewFrame = std::move(event); }
    std::int32_t NewFrameSize() const { return fNewFrameSize; }

    // Frame conversion, on the interface thread. UnpackFrame converts one raw frame of the
    // current stream format into the bitmap and reports whether it did (a mismatch writes
    // the "Unknown compression" text and counts as done). Planar 4:2:0 frames carry
    // ceil(W/2) x ceil(H/2) chroma samples per plane and packed 4:2:2 rows ceil(W/2) pixel
    // pairs, so odd sizes keep their last column and row.
    void PrepareTables();
    bool UnpackFrame(std::int32_t Size, const std::uint8_t* pData);
    void YUY2_to_RGB(const std::uint8_t* pData);
    void I420_to_RGB(const std::uint8_t* pData);
    const QImage& Bitmap() const { return fBitmap; }

    std::array<std::int32_t, 256> ValueY_298{};
    std::array<std::int32_t, 256> ValueU_100{};
    std::array<std::int32_t, 256> ValueU_516{};
    std::array<std::int32_t, 256> ValueV_409{};
    std::array<std::int32_t, 256> ValueV_208{};
    // Indexed -1023 to 1023.
    std::uint8_t ValueClip(int k) const { return fClip[size_t(k + 1023)]; }

private:
    class Receiver;
    friend class Receiver;

    class FrameHold;

    void CallBack(const std::uint8_t* pb, std::int32_t Size) noexcept;
    void WndProc();
    void AppEventsIdle();
    void PaintFrame(const FrameHold& frame);
    void unpack(const FrameHold& frame);
    // Bytes a frame of the current format has: -1 any (Motion JPEG), 0 none (unknown code).
    std::int64_t acceptedFrameSize() const;
    void takeStreamInfo(std::int32_t width, std::int32_t height, std::uint32_t fourCC);
    void writeUnknownCompression(std::int32_t Size);
    void copyRgb(const std::uint8_t* pData);
    void setCallBack();

    static constexpr int CBufferCnt = 3;

    CapturePlatform* fPlatform;
    std::unique_ptr<TVideoSample> VideoSample;
    PropertyDialogHook fPropertyDialog;
    std::function<void(const std::exception&)> fReport;

    bool fBusy = false; // interface thread only
    // Counted on the streaming thread (skips also on the interface thread), reset at start.
    std::atomic<std::int32_t> fSkipCnt{0};
    std::atomic<std::int32_t> fFrameCnt{0};
    std::atomic<std::uint32_t> f30FrameTick{0};
    std::atomic<double> fFPS{0.0};
    // Tick of the interface thread's last idle moment, read by the streaming thread's gate.
    std::atomic<std::uint32_t> IdleEventTick{0};

    std::int32_t fWidth = 0;
    std::int32_t fHeight = 0;
    std::uint32_t fFourCC = 0;
    TFrameLayout fLayout;
    QImage fBitmap;
    QImage* fDisplayCanvas = nullptr;
    std::function<void()> fCanvasChanged;

    // Guards the ring's bookkeeping: fImagePtrIndex, fImagePtrSize, fReaders, fFrameSeq
    // and fImageUnpacked. The streaming thread writes a slot's bytes outside the lock, and
    // only into a slot that is neither the newest nor held by the interface thread.
    mutable std::mutex fRingMutex;
    std::array<std::vector<std::uint8_t>, CBufferCnt> fImagePtr;
    std::array<std::int32_t, CBufferCnt> fImagePtrSize{};
    std::int32_t fImagePtrIndex = 0;
    std::array<int, CBufferCnt> fReaders{}; // holds on each slot (FrameHold)
    std::uint64_t fFrameSeq = 0;
    bool fImageUnpacked = false;
    std::int32_t fNewFrameSize = 0; // interface thread only

    TNewVideoFrameEvent fOnNewFrame;
    std::unique_ptr<Receiver> fMessageHWND;
    QMetaObject::Connection AppEvent;

    std::array<std::uint8_t, 2047> fClip{};
    bool fYUY2TablesPrepared = false;
};

// Millisecond tick of a monotonic clock, wrapping like the system's 32-bit tick count.
std::uint32_t captureTickCount();
