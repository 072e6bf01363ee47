// Frame conversion for every format a camera may announce, with arbitrary sizes and byte
// counts. Input: format selector, width and height (two bytes each, up to 320), a byte that asks for
// the frame to be cut or padded to the size its format needs, then the frame's bytes.
#include "FrameFuzzHarness.h"
#include "FuzzSupport.h"

#include "capture/FourCC.h"

#include <vector>

namespace {

struct Format
{
    std::uint32_t fourCC;
    bool topDown;
    bool redFirst;
};

const Format formats[] = {
    {FourCC_RGB24, false, false},
    {FourCC_RGB24, true, false},
    {FourCC_RGB24, true, true},
    {FourCC_I420, false, false},
    {FourCC_IYUV, false, false},
    {FourCC_YV12, false, false},
    {FourCC_YUY2, false, false},
    {FourCC_YUNV, false, false},
    {FourCC_YUYV, false, false},
    {FourCC_MJPG, false, false},
    {makeFourCC('N', 'V', '1', '2'), false, false},
};

// Bytes of one whole frame, from the formats' layouts.
size_t wholeFrame(std::uint32_t fourCC, size_t w, size_t h)
{
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (fourCC) {
    case FourCC_RGB24:
        return w * h * 3;
    case FourCC_I420:
    case FourCC_IYUV:
    case FourCC_YV12:
        return w * h + 2 * cw * ch;
    case FourCC_YUY2:
    case FourCC_YUNV:
    case FourCC_YUYV:
        return 4 * cw * h;
    default:
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FrameFuzzHarness harness;
    if (size < 6)
        return 0;
    const Format& format = formats[data[0] % std::size(formats)];
    // Up to 320 x 320: every parity and remainder, at a pace that leaves time to explore.
    const int width = (data[1] | data[2] << 8) % 321;
    const int height = (data[3] | data[4] << 8) % 321;
    const bool whole = data[5] & 1;
    if (!harness.start(width, format.topDown ? -height : height, format.fourCC, format.redFirst))
        return 0;

    // The frame in a buffer of its own exact size, so ASan sees any read past its end.
    std::vector<std::uint8_t> frame(data + 6, data + size);
    const size_t needed = wholeFrame(format.fourCC, size_t(width), size_t(height));
    if (whole && needed > 0)
        frame.resize(needed, 0x80);
    if (frame.empty())
        return 0;
    TVideoImage& image = harness.image();
    FUZZ_CHECK(image.UnpackFrame(std::int32_t(frame.size()), frame.data()));
    if (width > 0 && height > 0)
        FUZZ_CHECK(image.Bitmap().size() == QSize(width, height));
    return 0;
}
