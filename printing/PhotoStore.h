#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

class QTemporaryFile;

namespace reports {

// The photographs could not be kept in the temporary folder (full, missing, not
// writable) or read back from it; what() is the user's message.
class PhotoStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The photographs of a document's laid-out pages, kept in a temporary file instead of
// memory: a year's report holds tens of thousands of them. Each distinct photograph is
// written once and known by a key; memory holds where each one is in the file, and the
// last ones added until a megabyte of them is written at once (one large write costs
// half as much as thirty-odd small ones). The file has no name in the folder once it is open, so a crash
// leaves no visitor's photograph behind, and it goes with the store. Window thread only.
class PhotoStore
{
public:
    static constexpr qsizetype defaultBufferBytes = 1 << 20;

    // `folder` empty: the system's temporary folder. Nothing is created before the
    // first photograph. `bufferBytes` 0 writes each photograph as it is added.
    explicit PhotoStore(QString folder = QString(), qsizetype bufferBytes = defaultBufferBytes);
    ~PhotoStore();
    PhotoStore(const PhotoStore&) = delete;
    PhotoStore& operator=(const PhotoStore&) = delete;

    // The key of these bytes, kept unless the same bytes already are; -1 for no bytes.
    // Throws PhotoStoreError when the file cannot be made, or when they or those still
    // in the buffer cannot be written; then the store is as it was.
    int add(const QByteArray& bytes);
    // The bytes kept under `key` (empty for -1); throws PhotoStoreError when the file
    // cannot be read.
    QByteArray bytes(int key) const;

    int count() const { return int(m_entries.size()); }
    qint64 bytesKept() const { return m_fileEnd + qint64(m_pending.size()); }

private:
    struct Entry
    {
        qint64 offset = 0;
        qsizetype size = 0;
    };

    void open();
    void write(const char* data, qsizetype size); // at m_fileEnd
    void flush();

    QString m_folder;
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_fileEnd = 0;        // what the file holds; m_pending follows it
    std::vector<char> m_pending; // added, not written yet
    qsizetype m_bufferBytes = 0;
    std::vector<Entry> m_entries;
    std::unordered_multimap<size_t, int> m_byHash; // content hash → key
};

} // namespace reports
