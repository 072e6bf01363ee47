#include "printing/PhotoStore.h"
#include "printing/BandedDocument.h"
#include "printing/Render.h"
#include "reports/PeriodReports.h"

#include "tests/reports/ReportFixtures.h"
#include "tests/reports/TableRows.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using reports::PhotoStore;
using reports::PhotoStoreError;

namespace {

QByteArray randomBytes(QRandomGenerator& random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Writes past `bytes` fail with EFBIG while it lives, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_signal)(int) = SIG_DFL;
};

} // namespace

// Many photographs come back byte for byte, from the file or from the buffer not yet
// written, whichever size the buffer has; the same bytes are kept once under one key; the
// folder never shows the file.
TEST(PhotoStore, KeepsManyPhotographsOnceEachAndShowsNoFile)
{
    for (const qsizetype buffer : {PhotoStore::defaultBufferBytes, qsizetype(0), qsizetype(40000)}) {
        SCOPED_TRACE(buffer);
        QTemporaryDir dir;
        QRandomGenerator random(7);
        std::vector<QByteArray> photos;
        std::vector<int> keys;
        {
            PhotoStore store(dir.path(), buffer);
            EXPECT_EQ(store.add(QByteArray()), -1);
            EXPECT_TRUE(store.bytes(-1).isEmpty());
            qint64 kept = 0;
            for (int i = 0; i < 400; ++i) {
                photos.push_back(randomBytes(random, 1 + int(random.bounded(60000))));
                kept += photos.back().size();
                keys.push_back(store.add(photos.back()));
            }
            // Equal bytes in another array, and a photograph that is the start of another.
            for (int i = 0; i < 400; i += 7) {
                const QByteArray copy(photos[size_t(i)].constData(), photos[size_t(i)].size());
                EXPECT_EQ(store.add(copy), keys[size_t(i)]);
            }
            const QByteArray prefix = photos[3].left(photos[3].size() / 2);
            const int prefixKey = store.add(prefix);
            EXPECT_NE(prefixKey, keys[3]);
            EXPECT_EQ(store.count(), 401);
            EXPECT_EQ(store.bytesKept(), kept + prefix.size());
            EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            for (int i = 399; i >= 0; --i)
                ASSERT_EQ(store.bytes(keys[size_t(i)]), photos[size_t(i)]) << i;
            EXPECT_EQ(store.bytes(prefixKey), prefix);
        }
        EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

// A folder that is missing is reported with the first photograph, a disk that fills up
// when the photographs are written, with a message that names the folder; what was kept
// before still reads, and what failed to be written is kept whole once there is room.
TEST(PhotoStore, AWriteThatFailsIsReportedWhenAddedAndLeavesTheStoreAsItWas)
{
    QTemporaryDir dir;
    {
        const QString missing = dir.filePath(QStringLiteral("não-existe"));
        PhotoStore store(missing);
        try {
            store.add(QByteArrayLiteral("jpeg"));
            FAIL() << "no error";
        } catch (const PhotoStoreError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(missing)) << e.what();
        }
        EXPECT_EQ(store.count(), 0);
    }
    const QByteArray a(30000, 'a'), b(30000, 'b'), c(30000, 'c');
    // The disk takes 45,000 bytes: a fits and b is half written. Unbuffered, b's add
    // fails; with a buffer of 40,000, a is written when b comes and c's add fails on b.
    struct Case
    {
        qsizetype buffer;
        int keptWhenFull;
    };
    for (const Case& t : {Case{0, 1}, Case{40000, 2}}) {
        SCOPED_TRACE(t.buffer);
        PhotoStore store(dir.path(), t.buffer);
        std::vector<int> keys;
        {
            const FileSizeLimit full(45000);
            for (const QByteArray* photo : {&a, &b, &c}) {
                try {
                    keys.push_back(store.add(*photo));
                } catch (const PhotoStoreError& e) {
                    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(dir.path())) << e.what();
                    break;
                }
            }
            ASSERT_EQ(int(keys.size()), t.keptWhenFull);
            EXPECT_EQ(store.count(), t.keptWhenFull);
            EXPECT_THROW(store.add(c), PhotoStoreError);
            EXPECT_EQ(store.bytes(keys[0]), a);
        }
        if (keys.size() < 2)
            keys.push_back(store.add(b));
        keys.push_back(store.add(c));
        store.add(QByteArray(50000, 'd')); // writes what is buffered
        EXPECT_EQ(store.count(), 4);
        EXPECT_EQ(store.bytes(keys[0]), a);
        EXPECT_EQ(store.bytes(keys[1]), b);
        EXPECT_EQ(store.bytes(keys[2]), c);
    }
}

// A report whose photographs cannot be kept fails while its pages are laid out, before
// any sheet: no PDF is left as if complete, no page is drawn with blank boxes.
TEST(PhotoStore, AReportWhosePhotographsCannotBeKeptFailsAtLayout)
{
    QTemporaryDir dir;
    const QStringList& columns = fixtures::periodColumns();
    reports::BandedDocument doc(
        reports::periodLayout(QString()),
        std::make_unique<TableRows>(columns,
                                    fixtures::visitRows(columns, 20, false, fixtures::twoColourPhoto())),
        dir.filePath(QStringLiteral("não-existe")));
    const QString path = dir.filePath(QStringLiteral("Report.pdf"));
    EXPECT_THROW(doc.paginate(std::chrono::milliseconds(50)), PhotoStoreError);
    EXPECT_THROW(reports::writePdf(doc, path), PhotoStoreError);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_THROW(doc.pageCount(), PhotoStoreError);
    EXPECT_EQ(doc.pagesReady(), 0);
}
