// Motion JPEG camera frames, drawn onto the stream's picture: any bytes end in a picture
// or in the "Unknown compression" text, never in a crash. Input: width and height of the
// stream (one byte each), then the frame.
#include "FrameFuzzHarness.h"
#include "FuzzSupport.h"

#include "capture/FourCC.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FrameFuzzHarness harness;
    if (size < 3)
        return 0;
    const int width = data[0] + 1;
    const int height = data[1] + 1;
    if (!harness.start(width, height, FourCC_MJPG, false))
        return 0;
    const std::vector<std::uint8_t> frame(data + 2, data + size);
    TVideoImage& image = harness.image();
    FUZZ_CHECK(image.UnpackFrame(std::int32_t(frame.size()), frame.data()));
    FUZZ_CHECK(image.Bitmap().size() == QSize(width, height));
    return 0;
}
