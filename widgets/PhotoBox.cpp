/*
 * Holds one picture for display and for storage, with m_kind telling whether it came as JPEG
 * bytes, as a decoded bitmap, or is absent. Each setter replaces the image, the bytes and the kind
 * together and then repaints, so image() and toJpeg() describe the same picture. Loading from a
 * file checks the size limits, then hands the file to setJpeg or setBitmap. toJpeg returns stored
 * JPEG bytes unchanged and encodes only bitmaps.
 */
#include "widgets/PhotoBox.h"

#include "imaging/Jpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <stdexcept>

PhotoBox::PhotoBox(QWidget* parent) : QWidget(parent) {}

void PhotoBox::clear()
{
    m_kind = Kind::Empty;
    m_image = QImage();
    m_jpeg.clear();
    update();
}

void PhotoBox::setJpeg(const QByteArray& bytes)
{
    QImage decoded = Jpeg::decode(bytes); // throws before anything here changes
    m_kind = Kind::Jpeg;
    m_image = std::move(decoded);
    // The original bytes are kept so toJpeg can return them without encoding them again.
    m_jpeg = bytes;
    update();
}

void PhotoBox::setBitmap(const QImage& image)
{
    // A null image counts as no picture, so isEmpty() and toJpeg() agree with what is painted.
    m_kind = image.isNull() ? Kind::Empty : Kind::Bitmap;
    m_image = image;
    m_jpeg.clear();
    update();
}

namespace {

// A photograph from a file is stored as it is and decoded at every lookup, sheet and
// report: a camera's 24-megapixel original would make each of them slow and heavy.
constexpr int kMaxSide = 4096;
constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

void refuseIfTooBig(const QString& path, qint64 bytes, QSize size)
{
    // Bytes are checked before dimensions, so a file over both limits is named by its size, shown
    // with one decimal in Brazilian notation: 9,437,184 bytes gives "9,0 MB". A QSize() passed in
    // has width and height of -1 and never trips the pixel test.
    QString found;
    if (bytes > kMaxBytes)
        found = QStringLiteral("%1 MB").arg(
            QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(bytes) / (1024 * 1024), 'f', 1));
    else if (size.width() > kMaxSide || size.height() > kMaxSide)
        found = QStringLiteral("%1 × %2 pixels").arg(size.width()).arg(size.height());
    else
        return;
    throw std::runtime_error(
        QStringLiteral("A foto \"%1\" é grande demais (%2). O limite é de %3 × %3 pixels e "
                       "8 MB: reduza a foto antes de carregá-la.")
            .arg(QDir::toNativeSeparators(path), found)
            .arg(kMaxSide)
            .toStdString());
}

} // namespace

void PhotoBox::loadFromFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Não é possível abrir o arquivo \"%1\". %2")
                                         .arg(QDir::toNativeSeparators(path), file.errorString())
                                         .toStdString());
        // The file's size is checked before readAll, so an oversized file is never read into
        // memory. The second check, once the bytes are in, adds the pixel dimensions.
        refuseIfTooBig(path, file.size(), {});
        const QByteArray bytes = file.readAll();
        refuseIfTooBig(path, bytes.size(), Jpeg::dimensions(bytes));
        setJpeg(bytes);
        return;
    }
    QImageReader reader(path);
    // reader.size() comes from the image header, before read() decodes anything.
    refuseIfTooBig(path, QFileInfo(path).size(), reader.size());
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(QStringLiteral("Não é possível carregar a imagem \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(path), reader.errorString())
                                     .toStdString());
    setBitmap(image);
}

QByteArray PhotoBox::toJpeg() const
{
    switch (m_kind) {
    case Kind::Jpeg:
        return m_jpeg;
    case Kind::Bitmap:
        return Jpeg::encode(m_image, 90);
    case Kind::Empty:
        break;
    }
    return {};
}

void PhotoBox::setStretch(bool stretch)
{
    m_stretch = stretch;
    update();
}

QSize PhotoBox::sizeHint() const
{
    return QSize(320, 240);
}

void PhotoBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_image.isNull()) {
        // An empty box still shows where the picture goes.
        painter.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DashLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    // Stretching scales the image to the whole box without keeping its aspect ratio.
    if (m_stretch)
        painter.drawImage(rect(), m_image);
    else
        painter.drawImage(QPoint(0, 0), m_image);
}

void PhotoBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}
