// The guard's wait in the name search: "%SILVA%" over 100,000 visitors, each with a
// photograph as the desk stores them (70% the placeholder, 30% a 640 x 480 capture of
// about 30 KB), about 17% of them named SILVA. Through the real window offscreen: from
// pressing "Procurar" to the first rows painted, to the whole result scrolled once,
// the memory the search adds, and a row click to its photograph painted. Beside it,
// the floor: the bare Firebird API fetching the same rows. Embedded and, when a server
// answers (the private test server: scripts/firebird-test-server.sh), over TCP loopback.
#include "config/Messages.h"
#include "config/RegionalFormats.h"
#include "data/FbApi.h"
#include "data/TDM.h"
#include "imaging/Jpeg.h"
#include "search/TForm_LocalizaPorNome.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestServer.h"
#include "widgets/DBGrid.h"
#include "widgets/PhotoBox.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace Firebird;

namespace {

constexpr int kVisitors = 100000;
const char* const kEmbeddedPath = "/tmp/vexorin-bench/search.fdb";
const char* const kPattern = "%SILVA%";

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The first search on a fresh attachment reads the pages it needs into the engine's
// cache; the guard's later searches find them there. The two are told apart, for the
// window and the floor alike, so the mean of a few runs does not hide one in the other.
struct FirstAndLater
{
    double first = 0;
    double later = 0;
    int runs = 0;

    void add(double ms)
    {
        if (runs++ == 0)
            first = ms;
        else
            later += ms;
    }
    double laterMean() const { return runs > 1 ? later / (runs - 1) : first; }
};

constexpr int kSearches = 5; // for the window and the floor alike

// On the server, the private test server's folder (scripts/firebird-test-server.sh).
QString databasePath(bool server)
{
    return server ? TestServer::databaseFolder() + QStringLiteral("/bench-search.fdb")
                  : QString::fromLatin1(kEmbeddedPath);
}

db::ConnectionParams paramsFor(bool server)
{
    db::ConnectionParams p;
    p.server = server ? TestServer::address() : QString();
    p.database = databasePath(server);
    p.userName = QStringLiteral("SYSDBA");
    p.password = TestServer::password();
    p.characterSet = QStringLiteral("WIN1252");
    return p;
}

// A capture-like picture whose JPEG at quality 90 is about 30 KB.
QByteArray capture()
{
    QImage image(640, 480, QImage::Format_RGB888);
    QPainter painter(&image);
    for (int y = 0; y < 480; y += 16)
        painter.fillRect(0, y, 640, 16, QColor::fromHsv((y * 3) % 360, 90, 210));
    painter.setPen(QColor(40, 40, 40));
    for (int x = 0; x < 640; x += 40)
        painter.drawLine(x, 0, 640 - x, 480);
    return Jpeg::encode(image, 90);
}

QByteArray placeholder()
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/SemFoto.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("SemFoto.jpg is not beside the benchmark");
    return file.readAll();
}

// An attachment through the bare OO API, as the floor and the fixtures use it.
IAttachment* bareAttach(db::Status& st, bool server)
{
    IMaster* master = fb_get_master_interface();
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_password, paramsFor(server).password.toLatin1().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
    const QByteArray where = paramsFor(server).connectString().toUtf8();
    IProvider* provider = master->getDispatcher();
    IAttachment* att =
        provider->attachDatabase(&st, where.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    provider->release();
    return att;
}

// Runs one statement on its own attachment, committed.
void execute(bool server, const char* sql)
{
    db::Status st;
    IAttachment* att = bareAttach(st, server);
    ITransaction* tra = att->startTransaction(&st, 0, nullptr);
    att->execute(&st, tra, 0, sql, SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
    tra->commit(&st);
    att->detach(&st);
}

// Two seed visitors carry the two photographs; the engine copies them into every row.
bool buildDatabase(bool server)
{
    createDatabase(paramsFor(server).connectString(), true);

    TDM dm;
    dm.FDConn.setParams(paramsFor(server));
    db::StoredProc& sp = dm.SP_INS_UDP_VISITANTES;
    const QByteArray seeds[] = {placeholder(), capture()};
    std::fprintf(stderr, "photographs: placeholder %lld bytes, capture %lld bytes\n", qint64(seeds[0].size()),
                 qint64(seeds[1].size()));
    for (int i = 0; i < 2; ++i) {
        for (const QString& name : sp.inputNames())
            sp.setParam(name, QVariant());
        sp.setParam(QStringLiteral("CPF"), QStringLiteral("SEED%1").arg(i));
        sp.setParam(QStringLiteral("NOME"), QStringLiteral("SEED"));
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 1);
        sp.setParam(QStringLiteral("TIPO"), 0);
        sp.setParam(QStringLiteral("FOTO"), seeds[i]);
        sp.execute();
    }
    dm.FDConn.close();

    // One visitor in six is a SILVA; three in ten carry a capture.
    execute(server, R"(EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
DECLARE P BLOB SUB_TYPE 0;
DECLARE C BLOB SUB_TYPE 0;
BEGIN
  SELECT FOTO FROM VISITANTES WHERE CPF = 'SEED0' INTO :P;
  SELECT FOTO FROM VISITANTES WHERE CPF = 'SEED1' INTO :C;
  WHILE (I < 100000) DO BEGIN
    INSERT INTO VISITANTES (CPF, NOME, EMPRESA, TELEFONE, ID_LOCAL_VISITADO, VISITADO, URL_FOTO, OBS, TIPO,
                            VECTO_INTEGRACAO, FOTO)
    VALUES (LPAD(:I, 11, '0'),
            IIF(MOD(:I, 6) = 0, 'MARIA DA SILVA ' || :I, 'VISITANTE DE SOUZA ' || :I),
            'EMPRESA ' || MOD(:I, 500), '(11) 5555-0000', 1 + MOD(:I, 6), 'PESSOA', '', 'OBS', MOD(:I, 3),
            DATE '2030-01-01', IIF(MOD(:I * 7, 10) < 3, :C, :P));
    I = I + 1;
  END
  DELETE FROM VISITANTES WHERE CPF STARTING WITH 'SEED';
END)");
    return true;
}

// The database is built once and kept for later runs.
bool ensureDatabase(bool server)
{
    try {
        if (!server && QFileInfo::exists(QString::fromLatin1(kEmbeddedPath)))
            return true;
        if (server) {
            // An answer from a server that knows the program's password, the file there or not.
            try {
                execute(true, "SELECT 1 FROM RDB$DATABASE");
                return true;
            } catch (const std::exception&) {
            }
        }
        if (buildDatabase(server))
            return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    if (!server)
        QFile::remove(QString::fromLatin1(kEmbeddedPath));
    return false;
}

long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

class SilentMessages final : public Messages
{
protected:
    bool present(Kind, const QString& text, const QString&) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return true;
    }
};

// The window over a data module of its own, shown offscreen; each run of the search
// starts from a closed result.
struct SearchWindow
{
    explicit SearchWindow(bool server)
    {
        DM = &dm;
        dm.FDConn.setParams(paramsFor(server));
        dm.FDConn.open();
        window = std::make_unique<TForm_LocalizaPorNome>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            throw std::runtime_error("the search window was not shown");
        grid = window->findChild<DBGrid*>(QStringLiteral("DBGrid1"));
        foto = window->findChild<PhotoBox*>(QStringLiteral("Foto"));
        procurar = window->findChild<QPushButton*>(QStringLiteral("btProcurar"));
        window->findChild<QLineEdit*>(QStringLiteral("Localiza"))->setText(QStringLiteral("SILVA"));
    }
    ~SearchWindow()
    {
        window.reset();
        DM = nullptr;
    }
    void reset()
    {
        dm.qryLocalizaPorNome.close();
        QCoreApplication::processEvents();
    }

    TDM dm;
    std::unique_ptr<TForm_LocalizaPorNome> window;
    DBGrid* grid = nullptr;
    PhotoBox* foto = nullptr;
    QPushButton* procurar = nullptr;
};

void BM_WindowSearch(benchmark::State& state, bool server)
{
    SearchWindow w(server);
    FirstAndLater firstPainted;
    double scrolled = 0, growthMb = 0, rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.reset();
        const long before = rssKb();
        state.ResumeTiming();

        const auto t0 = Clock::now();
        QTest::mouseClick(w.procurar, Qt::LeftButton);
        w.grid->viewport()->repaint();
        firstPainted.add(msSince(t0));
        // Page by page to the end, painting each page, as a guard holding Page Down.
        QScrollBar* bar = w.grid->verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            w.grid->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        scrolled += msSince(t0);

        state.PauseTiming();
        growthMb += double(rssKb() - before) / 1024.0;
        rows = w.grid->model()->rowCount();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["first_rows_painted_ms"] = firstPainted.laterMean();
    state.counters["first_search_first_rows_painted_ms"] = firstPainted.first;
    state.counters["all_scrolled_ms"] = scrolled / n;
    state.counters["rss_growth_MB"] = growthMb / n;
    state.counters["rows"] = rows;
}

void BM_ClickToPhoto(benchmark::State& state, bool server)
{
    SearchWindow w(server);
    QTest::mouseClick(w.procurar, Qt::LeftButton);
    // Rows whose photograph is the 30 KB capture.
    std::vector<int> captures;
    db::Query& q = w.dm.qryLocalizaPorNome;
    for (int r = 0; r < q.recordCount() && captures.size() < 8; ++r) {
        const int key = q.value(r, q.columnIndex(QStringLiteral("CPF"))).toString().toInt();
        if ((key * 7) % 10 < 3)
            captures.push_back(r);
    }
    if (captures.empty()) {
        state.SkipWithError("no row with a capture");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int row = captures[next++ % captures.size()];
        w.grid->scrollTo(w.grid->model()->index(row, 1));
        w.foto->clear();
        const QPoint at = w.grid->visualRect(w.grid->model()->index(row, 1)).center();
        state.ResumeTiming();

        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, at);
        w.foto->repaint();

        state.PauseTiming();
        if (w.foto->image().size() != QSize(640, 480)) {
            state.SkipWithError("the photograph was not shown");
            break;
        }
        state.ResumeTiming();
    }
}

// The floor: the same statement and rows through the bare OO API, blob ids only.
void BM_BareApi(benchmark::State& state, bool server)
{
    db::Status st;
    IAttachment* att = bareAttach(st, server);
    const char* sql = "select CPF, NOME, EMPRESA, TELEFONE, RG, \nID_LOCAL_VISITADO, VISITADO, URL_FOTO,\n"
                      "FOTO, OBS, TIPO, VECTO_INTEGRACAO, DOCTO\nfrom VISITANTES\nwhere NOME like ?";
    IMessageMetadata* in = nullptr;
    IMessageMetadata* out = nullptr;
    FirstAndLater firstRow;
    double allRows = 0, rows = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ITransaction* tra = att->startTransaction(&st, 0, nullptr);
        IStatement* stmt =
            att->prepare(&st, tra, 0, sql, SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        if (!in) {
            in = stmt->getInputMetadata(&st);
            out = stmt->getOutputMetadata(&st);
        }
        std::vector<unsigned char> inBuf(in->getMessageLength(&st)), outBuf(out->getMessageLength(&st));
        const unsigned patternOffset = in->getOffset(&st, 0);
        const auto len = static_cast<unsigned short>(std::strlen(kPattern));
        std::memcpy(inBuf.data() + patternOffset, &len, 2);
        std::memcpy(inBuf.data() + patternOffset + 2, kPattern, len);
        *reinterpret_cast<short*>(inBuf.data() + in->getNullOffset(&st, 0)) = 0;
        IResultSet* rs = stmt->openCursor(&st, tra, in, inBuf.data(), out, 0);
        int n = 0;
        while (rs->fetchNext(&st, outBuf.data()) == IStatus::RESULT_OK) {
            if (n++ == 0)
                firstRow.add(msSince(t0));
            benchmark::DoNotOptimize(outBuf.data());
        }
        rs->close(&st);
        stmt->free(&st);
        tra->commit(&st);
        allRows += msSince(t0);
        rows = n;
    }
    const double n = double(state.iterations());
    state.counters["first_row_ms"] = firstRow.laterMean();
    state.counters["first_search_first_row_ms"] = firstRow.first;
    state.counters["all_rows_ms"] = allRows / n;
    state.counters["rows"] = rows;
    if (in)
        in->release();
    if (out)
        out->release();
    att->detach(&st);
}

void registerFor(bool server, const char* where)
{
    const std::string prefix = std::string("name_search/") + where;
    benchmark::RegisterBenchmark((prefix + "/bare_api").c_str(), BM_BareApi, server)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kSearches);
    benchmark::RegisterBenchmark((prefix + "/window").c_str(), BM_WindowSearch, server)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kSearches);
    benchmark::RegisterBenchmark((prefix + "/click_to_photo").c_str(), BM_ClickToPhoto, server)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegionalFormats::setCurrent(RegionalFormats::brazilian());
    SilentMessages messages;
    Messages::install(&messages);
    benchmark::Initialize(&argc, argv);
    QProcess::execute(QStringLiteral("mkdir"), {QStringLiteral("-p"), QStringLiteral("/tmp/vexorin-bench")});
    if (!ensureDatabase(false)) {
        std::fprintf(stderr, "could not build the embedded benchmark database\n");
        return 1;
    }
    registerFor(false, "embedded");
    if (TestServer::available() && ensureDatabase(true))
        registerFor(true, "tcp");
    else
        std::fprintf(stderr, "TCP figures skipped: %s\n", qPrintable(TestServer::unavailableReason()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Messages::install(nullptr);
    return 0;
}
