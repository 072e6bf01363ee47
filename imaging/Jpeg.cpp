#include "imaging/Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg reports errors through error_exit, which by default ends the process. Ours jumps
// back to the one function that called into the library; that function throws afterwards.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

// Corrupt-data warnings are not errors for us, and nothing may go to stderr.
void quietOutput(j_common_ptr) {}

void installErrorManager(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = quietOutput;
    err.text[0] = '\0';
}

// A progressive file may repeat empty scans, each of which still walks every block of
// the picture: 28 KB of them kept the decoder busy for half a minute. Real encoders write
// at most a few dozen, so the work is bounded by the scans and by scans times pixels.
void refuseEndlessScans(j_common_ptr common)
{
    if (!common->is_decompressor)
        return;
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    const int scans = cinfo->input_scan_number;
    const double work = double(scans) * cinfo->image_width * cinfo->image_height;
    if (scans > Jpeg::MaxScans || work > Jpeg::MaxScanPixels)
        ERREXIT1(cinfo, JERR_BAD_SCAN_SCRIPT, scans);
}

[[noreturn]] void throwFrom(const ErrorManager& err)
{
    throw JpegError(err.pub.msg_code, err.text);
}

struct DecompressDeleter
{
    void operator()(jpeg_decompress_struct* c) const
    {
        jpeg_destroy_decompress(c);
        delete c;
    }
};

struct CompressDeleter
{
    void operator()(jpeg_compress_struct* c) const
    {
        jpeg_destroy_compress(c);
        delete c;
    }
};

void cmykRowToRgb(const JSAMPLE* in, uchar* out, int width, bool inverted, bool bgr)
{
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Adobe writes inverted CMYK: each channel already holds 255 - ink.
        const uchar r = uchar(c * k / 255), g = uchar(m * k / 255), b = uchar(y * k / 255);
        out[0] = bgr ? b : r;
        out[1] = g;
        out[2] = bgr ? r : b;
    }
}

// All libjpeg calls of a decode, between setjmp and the last call; no object with a
// destructor lives here, so the jump skips nothing. Returns false after an error.
// With allocate, *target becomes a new picture of the JPEG's size; otherwise the JPEG is
// copied unscaled onto the top-left corner of *target.
bool decodeCore(jpeg_decompress_struct* cinfo, jpeg_progress_mgr* progress, const unsigned char* data,
                unsigned long size, QImage* target, bool allocate, int minWidth, int minHeight,
                bool* outOfMemory)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (setjmp(err->jump))
        return false;

    jpeg_create_decompress(cinfo);
    cinfo->progress = progress;
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    // The header alone decides what the decoder allocates; a few bytes may claim gigabytes.
    if (cinfo->image_width > Jpeg::MaxDimension || cinfo->image_height > Jpeg::MaxDimension)
        ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, Jpeg::MaxDimension);
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    const bool bgr = !allocate && target->format() == QImage::Format_BGR888;
    cinfo->out_color_space = cmyk ? JCS_CMYK : (bgr ? JCS_EXT_BGR : JCS_EXT_RGB);
    if (minWidth > 0 && minHeight > 0) {
        // The smallest of 1/8, 1/4, 1/2 and full size that still covers the wanted size:
        // the IDCT then does most of the downscaling for a fraction of the work. Other
        // eighths have no SIMD path in libjpeg-turbo and cost more than full size.
        for (unsigned eighths = 1; eighths <= 8; eighths *= 2) {
            cinfo->scale_num = eighths;
            cinfo->scale_denom = 8;
            jpeg_calc_output_dimensions(cinfo);
            if (int(cinfo->output_width) >= minWidth && int(cinfo->output_height) >= minHeight)
                break;
        }
    }
    jpeg_start_decompress(cinfo);

    const int width = int(cinfo->output_width);
    const int height = int(cinfo->output_height);
    if (allocate) {
        *target = QImage(width, height, QImage::Format_RGB888);
        if (target->isNull()) {
            *outOfMemory = true;
            jpeg_abort_decompress(cinfo);
            return true;
        }
    }
    const int copyWidth = std::min(width, target->width());
    const int copyHeight = std::min(height, target->height());
    const bool direct = !cmyk && copyWidth == width;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 JDIMENSION(width * cinfo->output_components), 1);
    const bool inverted = cinfo->saw_Adobe_marker;

    while (int(cinfo->output_scanline) < height) {
        const int y = int(cinfo->output_scanline);
        if (y >= copyHeight) {
            jpeg_skip_scanlines(cinfo, JDIMENSION(height - y));
            break;
        }
        uchar* dest = target->scanLine(y);
        JSAMPROW into = direct ? reinterpret_cast<JSAMPROW>(dest) : row[0];
        jpeg_read_scanlines(cinfo, &into, 1);
        if (cmyk)
            cmykRowToRgb(row[0], dest, copyWidth, inverted, bgr);
        else if (!direct)
            std::memcpy(dest, row[0], size_t(copyWidth) * 3);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The header only, between setjmp and the last call, as decodeCore.
bool headerCore(jpeg_decompress_struct* cinfo, const unsigned char* data, unsigned long size, QSize* out)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    *out = QSize(int(cinfo->image_width), int(cinfo->image_height));
    return true;
}

void decodeInto(const unsigned char* data, size_t size, QImage& target, bool allocate, QSize atLeast = {})
{
    std::unique_ptr<jpeg_decompress_struct, DecompressDeleter> cinfo(new jpeg_decompress_struct{});
    ErrorManager err;
    installErrorManager(err);
    cinfo->err = &err.pub;
    jpeg_progress_mgr limit{};
    limit.progress_monitor = refuseEndlessScans;
    bool outOfMemory = false;
    if (!decodeCore(cinfo.get(), &limit, data, static_cast<unsigned long>(size), &target, allocate,
                    atLeast.width(), atLeast.height(), &outOfMemory))
        throwFrom(err);
    if (outOfMemory)
        throw std::bad_alloc();
}

// Compressed bytes go straight into a QByteArray that grows by doubling, up to a limit.
// The array belongs to the caller, so an error at any point leaves nothing to free here.
// libjpeg asks for a new buffer as soon as one is full, before it knows whether another
// byte follows, so the array may hold one byte beyond the limit until the end.
struct ByteArrayDestination
{
    jpeg_destination_mgr pub;
    QByteArray* out;
    qsizetype limit;
    qsizetype capacity() const { return limit < std::numeric_limits<qsizetype>::max() ? limit + 1 : limit; }
};

void initDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
    const qsizetype first = std::min<qsizetype>(4096, dest->capacity());
    bool grown = true;
    try {
        dest->out->resize(first);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data());
    dest->pub.free_in_buffer = size_t(first);
}

// Called when the buffer is full: libjpeg expects the whole buffer written and a new
// empty one behind it.
boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
    const qsizetype used = dest->out->size();
    const qsizetype capacity = dest->capacity();
    if (used >= capacity)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    const qsizetype grownSize = used > capacity / 2 ? capacity : used * 2;
    bool grown = true;
    try {
        dest->out->resize(grownSize);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // The jump happens outside the handler, so no exception is left half-handled.
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data() + used);
    dest->pub.free_in_buffer = size_t(grownSize - used);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
    const qsizetype written = dest->out->size() - qsizetype(dest->pub.free_in_buffer);
    if (written > dest->limit)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->out->resize(written);
}

// All libjpeg calls of an encode, from the creation of the object on, between setjmp and
// the last call; no object with a destructor lives here, so the jump skips nothing.
bool encodeCore(jpeg_compress_struct* cinfo, const QImage* rgb, int quality, ByteArrayDestination* dest)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (setjmp(err->jump))
        return false;

    jpeg_create_compress(cinfo);
    dest->pub.init_destination = initDestination;
    dest->pub.empty_output_buffer = emptyOutputBuffer;
    dest->pub.term_destination = termDestination;
    cinfo->dest = &dest->pub;
    cinfo->image_width = JDIMENSION(rgb->width());
    cinfo->image_height = JDIMENSION(rgb->height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(rgb->constScanLine(int(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

namespace Jpeg {

QSize dimensions(const QByteArray& bytes)
{
    std::unique_ptr<jpeg_decompress_struct, DecompressDeleter> cinfo(new jpeg_decompress_struct{});
    ErrorManager err;
    installErrorManager(err);
    cinfo->err = &err.pub;
    QSize size;
    if (!headerCore(cinfo.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                    static_cast<unsigned long>(bytes.size()), &size))
        throwFrom(err);
    return size;
}

QImage decode(const QByteArray& bytes)
{
    QImage image;
    decodeInto(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), image, true);
    return image;
}

QImage decode(const QByteArray& bytes, QSize atLeast)
{
    QImage image;
    decodeInto(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), image, true,
               atLeast);
    return image;
}

void decodeOnto(const unsigned char* data, size_t size, QImage& target)
{
    if (target.format() != QImage::Format_BGR888 && target.format() != QImage::Format_RGB888)
        throw std::invalid_argument("Jpeg::decodeOnto needs a 24-bit picture");
    decodeInto(data, size, target, false);
}

QByteArray encode(const QImage& image, int quality, qsizetype maxBytes)
{
    if (image.isNull())
        throw std::invalid_argument("Jpeg::encode: empty picture");
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);

    std::unique_ptr<jpeg_compress_struct, CompressDeleter> cinfo(new jpeg_compress_struct{});
    ErrorManager err;
    installErrorManager(err);
    cinfo->err = &err.pub;
    QByteArray out;
    ByteArrayDestination dest{};
    dest.out = &out;
    dest.limit = std::max<qsizetype>(1, maxBytes);
    if (!encodeCore(cinfo.get(), &rgb, quality, &dest))
        throwFrom(err);
    return out;
}

} // namespace Jpeg
