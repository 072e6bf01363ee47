// TVideoImage's frame conversion: a frame of the negotiated format to the RGB bitmap.
#include "capture/TVideoImage.h"

#include "imaging/Jpeg.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstring>

void TVideoImage::PrepareTables()
{
    // The exact decimal coefficients, scaled by 1000 so the rounding is done on integers.
    for (int i = 0; i < 256; ++i) {
        ValueY_298[size_t(i)] = std::int32_t(roundHalfEven(298082LL * i, 1000));
        ValueU_100[size_t(i)] = std::int32_t(roundHalfEven(-100291LL * i, 1000));
        ValueU_516[size_t(i)] = std::int32_t(roundHalfEven(516412LL * i - 70870016LL, 1000));
        ValueV_409[size_t(i)] = std::int32_t(roundHalfEven(408583LL * i - 57067776LL, 1000));
        ValueV_208[size_t(i)] = std::int32_t(roundHalfEven(-208120LL * i + 34707456LL, 1000));
    }
    for (int k = -1023; k <= 1023; ++k)
        fClip[size_t(k + 1023)] = std::uint8_t(k < 0 ? 0 : (k > 255 ? 255 : k));
    fYUY2TablesPrepared = true;
}

namespace {

// clip(s) is ValueClip[s div 256] with a truncating division. An arithmetic shift floors
// instead, which differs only for negative sums, and there both land on a zero entry:
// truncation gives 0 (ValueClip[0] = 0), flooring a negative index (all 0).
struct PixelTables
{
    const std::int32_t* y298;
    const std::int32_t* u100;
    const std::int32_t* u516;
    const std::int32_t* v409;
    const std::int32_t* v208;
    const std::uint8_t* clip; // centre of the clip table

    inline void pair(std::uint8_t y0, std::uint8_t y1, std::uint8_t u, std::uint8_t v,
                     std::uint8_t* out) const
    {
        const std::int32_t b = u516[u];
        const std::int32_t g = u100[u] + v208[v];
        const std::int32_t r = v409[v];
        const std::int32_t l0 = y298[y0];
        const std::int32_t l1 = y298[y1];
        out[0] = clip[(l0 + b) >> 8];
        out[1] = clip[(l0 + g) >> 8];
        out[2] = clip[(l0 + r) >> 8];
        out[3] = clip[(l1 + b) >> 8];
        out[4] = clip[(l1 + g) >> 8];
        out[5] = clip[(l1 + r) >> 8];
    }

    // The last pixel of an odd-width row, which has its chroma sample to itself.
    inline void single(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t* out) const
    {
        const std::int32_t l = y298[y];
        out[0] = clip[(l + u516[u]) >> 8];
        out[1] = clip[(l + u100[u] + v208[v]) >> 8];
        out[2] = clip[(l + v409[v]) >> 8];
    }
};

} // namespace

void TVideoImage::YUY2_to_RGB(const std::uint8_t* pData)
{
    if (!fYUY2TablesPrepared)
        PrepareTables();
    const PixelTables t{ValueY_298.data(), ValueU_100.data(), ValueU_516.data(),
                        ValueV_409.data(), ValueV_208.data(), fClip.data() + 1023};
    const int pairs = fWidth / 2;
    const bool oddWidth = fWidth % 2 != 0;
    // An odd-width row still ends in a whole Y0 U Y1 V group; its Y1 is padding.
    const size_t rowBytes = 4 * size_t((fWidth + 1) / 2);
    for (int y = 0; y < fHeight; ++y) {
        const std::uint8_t* in = pData + size_t(y) * rowBytes;
        std::uint8_t* out = fBitmap.scanLine(y);
        for (int p = 0; p < pairs; ++p, in += 4, out += 6)
            t.pair(in[0], in[2], in[1], in[3], out);
        if (oddWidth)
            t.single(in[0], in[1], in[3], out);
    }
}

void TVideoImage::I420_to_RGB(const std::uint8_t* pData)
{
    if (!fYUY2TablesPrepared)
        PrepareTables();
    const PixelTables t{ValueY_298.data(), ValueU_100.data(), ValueU_516.data(),
                        ValueV_409.data(), ValueV_208.data(), fClip.data() + 1023};
    const int pairs = fWidth / 2;
    const bool oddWidth = fWidth % 2 != 0;
    // Each chroma sample covers two by two pixels; an odd last column or row has samples
    // of its own, so the planes are ceil(W/2) x ceil(H/2).
    const size_t chromaWidth = size_t((fWidth + 1) / 2);
    const size_t chromaHeight = size_t((fHeight + 1) / 2);
    const size_t lumaSize = size_t(fWidth) * size_t(fHeight);
    const std::uint8_t* first = pData + lumaSize;
    const std::uint8_t* second = first + chromaWidth * chromaHeight;
    const bool yv12 = fFourCC == FourCC_YV12;
    const std::uint8_t* planeU = yv12 ? second : first;
    const std::uint8_t* planeV = yv12 ? first : second;
    for (int y = 0; y < fHeight; ++y) {
        const std::uint8_t* luma = pData + size_t(y) * size_t(fWidth);
        const std::uint8_t* u = planeU + size_t(y / 2) * chromaWidth;
        const std::uint8_t* v = planeV + size_t(y / 2) * chromaWidth;
        std::uint8_t* out = fBitmap.scanLine(y);
        for (int p = 0; p < pairs; ++p, luma += 2, out += 6)
            t.pair(luma[0], luma[1], u[p], v[p], out);
        if (oddWidth)
            t.single(luma[0], u[pairs], v[pairs], out);
    }
}

void TVideoImage::copyRgb(const std::uint8_t* pData)
{
    const size_t rowBytes = size_t(fWidth) * 3;
    for (int row = 0; row < fHeight; ++row) {
        // Bottom-up frames start with the bottom image row.
        const int target = fLayout.TopDown ? row : fHeight - 1 - row;
        std::uint8_t* out = fBitmap.scanLine(target);
        const std::uint8_t* in = pData + size_t(row) * rowBytes;
        if (!fLayout.RedFirst) {
            std::memcpy(out, in, rowBytes);
            continue;
        }
        for (int x = 0; x < fWidth; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}

void TVideoImage::writeUnknownCompression(std::int32_t Size)
{
    if (fBitmap.isNull())
        return;
    const QString code = fFourCC == 0 ? QStringLiteral("RGB") : fourCCText(fFourCC);
    QPainter painter(&fBitmap);
    painter.setPen(Qt::black);
    painter.setBackground(Qt::white);
    painter.setBackgroundMode(Qt::OpaqueMode);
    const QFontMetrics metrics = painter.fontMetrics();
    painter.drawText(0, metrics.ascent(), QStringLiteral("Unknown compression"));
    painter.drawText(0, metrics.height() + metrics.ascent(),
                     QStringLiteral("DataSize: %1  FourCC: %2").arg(Size).arg(code));
}

std::int64_t TVideoImage::acceptedFrameSize() const
{
    const std::int64_t w = fWidth, h = fHeight;
    switch (fFourCC) {
    case 0:
        return w * h * 3;
    case FourCC_I420:
    case FourCC_IYUV:
    case FourCC_YV12:
        return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case FourCC_YUY2:
    case FourCC_YUNV:
    case FourCC_YUYV:
        return 4 * ((w + 1) / 2) * h;
    case FourCC_MJPG:
        return -1;
    default:
        return 0;
    }
}

bool TVideoImage::UnpackFrame(std::int32_t Size, const std::uint8_t* pData)
{
    if (!pData)
        return false;
    try {
        // The bitmap has the stream's size unless that size could not be allocated.
        const bool drawable = fWidth > 0 && fHeight > 0 && !fBitmap.isNull();
        const std::int64_t accepted = acceptedFrameSize();
        bool recognised = false;
        if (drawable && accepted < 0) {
            try {
                Jpeg::decodeOnto(pData, size_t(Size), fBitmap);
                recognised = true;
            } catch (const std::exception&) {
                recognised = false;
            }
        } else if (drawable && accepted > 0 && Size == accepted) {
            recognised = true;
            switch (fFourCC) {
            case 0:
                copyRgb(pData);
                break;
            case FourCC_I420:
            case FourCC_IYUV:
            case FourCC_YV12:
                I420_to_RGB(pData);
                break;
            default:
                YUY2_to_RGB(pData);
                break;
            }
        }
        if (!recognised)
            writeUnknownCompression(Size);
        return true;
    } catch (...) {
        return false;
    }
}
