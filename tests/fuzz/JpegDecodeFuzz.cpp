// A stored photograph or a loaded file: either a picture within the bound or a JPEG error,
// never a crash, an unbounded allocation or another exception.
#include "FuzzSupport.h"

#include "imaging/Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QImage picture = Jpeg::decode(bytes);
        FUZZ_CHECK(!picture.isNull());
        FUZZ_CHECK(picture.width() <= int(Jpeg::MaxDimension) && picture.height() <= int(Jpeg::MaxDimension));
        FUZZ_CHECK(picture.depth() == 24);
    } catch (const JpegError& e) {
        FUZZ_CHECK(std::string(e.what()) == "JPEG error #" + std::to_string(e.messageCode()));
    }
    return 0;
}
