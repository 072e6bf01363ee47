#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

// JPEG through libjpeg(-turbo), with an error manager that turns the library's errors
// into exceptions instead of exit().
class JpegError : public std::runtime_error
{
public:
    JpegError(int messageCode, const std::string& detail)
        : std::runtime_error("JPEG error #" + std::to_string(messageCode)), m_code(messageCode),
          m_detail(detail)
    {}

    int messageCode() const { return m_code; }
    const std::string& detail() const { return m_detail; }

private:
    int m_code;
    std::string m_detail;
};

namespace Jpeg {

// No photograph or camera frame is wider or taller. A JPEG whose header declares more is
// refused before anything is allocated for it, with JERR_IMAGE_TOO_BIG.
inline constexpr unsigned MaxDimension = 8192;

// A progressive JPEG with more scans than this, or whose scans times pixels exceed
// MaxScanPixels, is refused while it is read (JERR_BAD_SCAN_SCRIPT): each scan costs a
// pass over the whole picture, even an empty one.
inline constexpr int MaxScans = 300;
inline constexpr double MaxScanPixels = 64.0 * 4096 * 4096;

// The picture's size as its header declares it, without decoding; throws JpegError.
QSize dimensions(const QByteArray& bytes);

// Decodes a complete JPEG file image to a 24-bit picture; throws JpegError, whose text
// is "JPEG error #N" with the decoder's message number.
QImage decode(const QByteArray& bytes);
// The same at the smallest of the decoder's fast scales (1/8, 1/4, 1/2) that is still at
// least atLeast in both directions, or full size when none is.
QImage decode(const QByteArray& bytes, QSize atLeast);

// Decodes onto the top-left corner of an existing 24-bit picture (Format_BGR888 or
// Format_RGB888), unscaled: what does not fit is cut off, what the JPEG does not cover
// keeps its pixels. Used for camera frames, so no intermediate picture is made.
void decodeOnto(const unsigned char* data, std::size_t size, QImage& target);

// Baseline JFIF, 24-bit colour, full size, the encoder's standard settings at the given
// quality (libjpeg scale). A file that would grow beyond maxBytes is an error
// (JERR_FILE_WRITE), as is one that cannot be allocated (JERR_OUT_OF_MEMORY).
QByteArray encode(const QImage& image, int quality = 90,
                  qsizetype maxBytes = std::numeric_limits<qsizetype>::max());

} // namespace Jpeg
