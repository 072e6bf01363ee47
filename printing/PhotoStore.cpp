/*
 * Keeps photographs in a temporary file that loses its name once open. add() finds an earlier copy
 * by hash and then by comparing bytes. Otherwise it appends the bytes to an in-memory buffer, or
 * writes them straight to the file when they are larger than the buffer. Each entry's offset is a
 * position in the file's bytes followed by the buffer's, so the buffer must be written whole at
 * m_fileEnd before anything else goes to the file. bytes() reads an entry from the buffer or, with
 * pread, from the file.
 */
#include "printing/PhotoStore.h"

#include <QDir>
#include <QHashFunctions>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace reports {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

PhotoStore::PhotoStore(QString folder, qsizetype bufferBytes)
    : m_folder(folder.isEmpty() ? QDir::tempPath() : std::move(folder)), m_bufferBytes(bufferBytes)
{}

PhotoStore::~PhotoStore() = default;

void PhotoStore::open()
{
    auto file =
        std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(QStringLiteral("vexorin-fotos-XXXXXX")));
    if (!file->open())
        throw PhotoStoreError(QStringLiteral("Não foi possível criar o arquivo temporário das fotografias do "
                                             "relatório em %1: %2")
                                  .arg(QDir::toNativeSeparators(m_folder), file->errorString())
                                  .toStdString());
    // Nameless from now on: the open file is still ours, and nothing is left if the
    // program ends without removing it.
    if (::unlink(QFile::encodeName(file->fileName()).constData()) == 0)
        file->setAutoRemove(false);
    // Stored only once it is open, so a failed open leaves m_file null and the next add() tries
    // again.
    m_file = std::move(file);
}

void PhotoStore::write(const char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        // pwrite at an explicit offset uses no shared file position; a short write loops for the
        // rest.
        const ssize_t n = ::pwrite(m_file->handle(), data + done, size_t(size - done), m_fileEnd + done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so it is reported as ENOSPC.
        if (n <= 0) {
            // What was written in part is written over by the next write.
            throw PhotoStoreError(
                QStringLiteral("Não foi possível guardar as fotografias do relatório na "
                               "pasta temporária %1 (disco cheio?): %2")
                    .arg(QDir::toNativeSeparators(m_folder), systemError(n < 0 ? errno : ENOSPC))
                    .toStdString());
        }
        done += n;
    }
    // Advanced only after every byte is in, so after a throw the partial bytes lie past m_fileEnd
    // and no entry points at them.
    m_fileEnd += size;
}

void PhotoStore::flush()
{
    if (m_pending.empty())
        return;
    write(m_pending.data(), qsizetype(m_pending.size()));
    // Cleared only after a successful write; a throw leaves the buffer and every offset as they
    // were.
    m_pending.clear();
}

int PhotoStore::add(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return -1;
    const size_t hash = qHash(bytes);
    const auto [first, last] = m_byHash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        // Hashes can collide, so the size is compared first and then every byte; the full
        // comparison may read back from the file.
        if (m_entries[size_t(it->second)].size == bytes.size() && this->bytes(it->second) == bytes)
            return it->second;
    }
    // Made with the first photograph, so a folder that cannot take it is told at once.
    if (!m_file)
        open();
    // Example with 1 MiB of buffer: holding 900 KB and adding 200 KB writes the 900 KB first, then
    // buffers the 200 KB.
    if (qsizetype(m_pending.size()) + bytes.size() > m_bufferBytes)
        flush();
    // Taken after any flush: bytesKept() is where these bytes land, whether they are buffered or
    // written now.
    const Entry entry{bytesKept(), bytes.size()};
    // Larger than the buffer means the flush above ran, so the buffer is empty and the direct
    // write starts at the entry's offset. With bufferBytes 0, every photograph takes this path.
    if (bytes.size() > m_bufferBytes) {
        write(bytes.constData(), bytes.size());
    } else {
        if (m_pending.capacity() < size_t(m_bufferBytes))
            m_pending.reserve(size_t(m_bufferBytes));
        m_pending.insert(m_pending.end(), bytes.constData(), bytes.constData() + bytes.size());
    }
    // Keys are indices into m_entries, which only grows, so a key stays valid and count() is the
    // next key.
    const int key = int(m_entries.size());
    m_entries.push_back(entry);
    m_byHash.emplace(hash, key);
    return key;
}

QByteArray PhotoStore::bytes(int key) const
{
    if (key < 0)
        return {};
    const Entry& entry = m_entries.at(size_t(key));
    // The buffer is always written whole, so an entry lies entirely in the file or entirely in the
    // buffer. Example: m_fileEnd 1000 and offset 1200 starts at m_pending[200].
    if (entry.offset >= m_fileEnd)
        return QByteArray(m_pending.data() + (entry.offset - m_fileEnd), entry.size);
    QByteArray out(entry.size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < entry.size) {
        const ssize_t n =
            ::pread(m_file->handle(), out.data() + done, size_t(entry.size - done), entry.offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 means the file ended before the entry's size.
        if (n <= 0)
            throw PhotoStoreError(QStringLiteral("Não foi possível ler as fotografias do relatório da pasta "
                                                 "temporária %1: %2")
                                      .arg(QDir::toNativeSeparators(m_folder),
                                           n < 0 ? systemError(errno) : QStringLiteral("arquivo incompleto"))
                                      .toStdString());
        done += n;
    }
    return out;
}

} // namespace reports
