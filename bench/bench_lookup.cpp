// qryLocaliza by key on 100,000 visitors (1% with a 30 KB photograph), through our data
// layer and through a bare loop over the Firebird OO API doing the same statement (the
// floor: the fastest of its two transaction patterns); and a name search over all of
// them, fetched in batches and all at once.
// Embedded and, when the test run's private server is up, over TCP loopback.
#include "data/FbApi.h"
#include "data/TDM.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestServer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

using namespace Firebird;

namespace {

// Must match the 100000 in the filling block below, since lookups pick keys anywhere in
// 0..kVisitors-1.
constexpr int kVisitors = 100000;
const char* const kEmbeddedPath = "/tmp/vexorin-bench/lookup.fdb";

QString serverPath()
{
    return TestServer::databaseFolder() + QStringLiteral("/bench-lookup.fdb");
}

// Returns true at once when checkFile exists. Otherwise creates target and fills it through
// isql-fb on standard input; for the server, target is address:path while checkFile is the same
// file's local path.
bool ensureDatabase(const QString& target, const QString& checkFile)
{
    if (QFileInfo::exists(checkFile))
        return true;
    try {
        createDatabase(target, true);
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return false;
    }
    QProcess fill;
    fill.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                QStringLiteral("-password"), TestServer::password(), target});
    // LPAD(:I, 11, '0') yields the same keys as keyFor; every hundredth visitor (MOD(:I, 100) = 0)
    // gets a 30000-byte photograph, the others none.
    fill.write(R"(SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 100000) DO BEGIN
    INSERT INTO VISITANTES (CPF, NOME, EMPRESA, TELEFONE, ID_LOCAL_VISITADO, VISITADO, OBS, TIPO, VECTO_INTEGRACAO, FOTO)
    VALUES (LPAD(:I, 11, '0'), 'VISITANTE ' || :I, 'EMPRESA ' || MOD(:I, 500), '(11) 5555-0000', 1 + MOD(:I, 6),
            'PESSOA', 'OBS', MOD(:I, 3), DATE '2030-01-01',
            IIF(MOD(:I, 100) = 0, CAST(LPAD('', 30000, 'J') AS BLOB SUB_TYPE 0), NULL));
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
)");
    fill.closeWriteChannel();
    // Waits up to ten minutes; a time-out or a failing isql both count as failure.
    return fill.waitForFinished(600000) && fill.exitCode() == 0;
}

QString keyFor(int i)
{
    // Eleven digits zero-padded to match the stored keys: 42 becomes "00000000042".
    return QStringLiteral("%1").arg(i, 11, 10, QLatin1Char('0'));
}

void report(benchmark::State& state, std::vector<double>& micros, size_t photoBytes)
{
    std::sort(micros.begin(), micros.end());
    if (micros.empty())
        return;
    // The median is the middle of the sorted samples.
    state.counters["p50_us"] = micros[micros.size() / 2];
    // The 99th percentile index is capped at the last sample; with 3000 samples it is index 2970.
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    // kAvgIterations divides the total by the iteration count, so this reads as photo bytes per
    // lookup, about 300 when 1% carry 30000 bytes.
    state.counters["photo_bytes"] =
        benchmark::Counter(double(photoBytes), benchmark::Counter::kAvgIterations);
}

template <typename Lookup> void timed(benchmark::State& state, Lookup&& lookup)
{
    // A fixed seed makes every variant look up the same key sequence, so their figures compare.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> pick(0, kVisitors - 1);
    std::vector<double> micros;
    size_t photoBytes = 0;
    for (auto _ : state) {
        const int i = pick(rng);
        // Only the lookup itself is timed; picking the key is outside the measured span.
        const auto t0 = std::chrono::steady_clock::now();
        photoBytes += lookup(i);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, micros, photoBytes);
}

db::ConnectionParams paramsFor(bool server)
{
    db::ConnectionParams p;
    // An empty server selects the embedded engine on kEmbeddedPath.
    p.server = server ? TestServer::address() : QString();
    p.database = server ? serverPath() : QString::fromLatin1(kEmbeddedPath);
    p.userName = QStringLiteral("SYSDBA");
    p.password = TestServer::password();
    p.characterSet = QStringLiteral("WIN1252");
    return p;
}

void BM_Layer(benchmark::State& state, bool server)
{
    TDM dm;
    dm.FDConn.setParams(paramsFor(server));
    timed(state, [&](int i) {
        db::Query& q = dm.qryLocaliza;
        // The query is closed before its parameter changes, so each lookup reopens with the new
        // key.
        q.close();
        q.setParam(QStringLiteral("CPF"), keyFor(i));
        q.open();
        q.first();
        // Exactly one row must match each key; anything else stops the benchmark.
        if (q.recordCount() != 1)
            throw std::runtime_error("visitor not found");
        benchmark::DoNotOptimize(q.field(QStringLiteral("NOME")).asString());
        // The photograph is read in full so its transfer is inside the timed span; visitors
        // without one add 0.
        return size_t(q.field(QStringLiteral("FOTO")).asBytes().size());
    });
}

// The floor: the same statement, prepared once, with hand-laid messages, in a read-only
// read-committed transaction (the layer's reads). Either a transaction per lookup, or
// one for the whole run: read committed sees every commit, so both are correct.
void BM_BareApi(benchmark::State& state, bool server, bool oneTransaction)
{
    db::Status st;
    IMaster* master = fb_get_master_interface();
    IUtil* util = master->getUtilInterface();
    IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_password, TestServer::password().toLatin1().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
    const QByteArray where = paramsFor(server).connectString().toUtf8();
    IProvider* provider = master->getDispatcher();
    IAttachment* att =
        provider->attachDatabase(&st, where.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    const char* sql =
        "SELECT CPF, NOME, EMPRESA, TELEFONE, RG, \nID_LOCAL_VISITADO, VISITADO, FOTO, OBS,\nTIPO, "
        "VECTO_INTEGRACAO, DOCTO\nFROM VISITANTES\nWHERE CPF =?";
    // A plain transaction only for preparing; the statement stays usable after it commits.
    ITransaction* tra0 = att->startTransaction(&st, 0, nullptr);
    IStatement* stmt = att->prepare(&st, tra0, 0, sql, SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
    tra0->commit(&st);
    IMessageMetadata* in = stmt->getInputMetadata(&st);
    IMessageMetadata* out = stmt->getOutputMetadata(&st);
    std::vector<unsigned char> inBuf(in->getMessageLength(&st)), outBuf(out->getMessageLength(&st));
    // Parameter 0 is the key, laid out as a 2-byte length followed by the characters.
    const unsigned keyOffset = in->getOffset(&st, 0), keyNull = in->getNullOffset(&st, 0);
    // Column 7 is FOTO in the select list, counting from CPF at 0.
    const unsigned fotoOffset = out->getOffset(&st, 7), fotoNull = out->getNullOffset(&st, 7);
    static const unsigned char readOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                             isc_tpb_rec_version};
    ITransaction* shared = oneTransaction ? att->startTransaction(&st, sizeof readOnly, readOnly) : nullptr;
    timed(state, [&](int i) {
        const QByteArray key = keyFor(i).toLatin1();
        const auto len = static_cast<unsigned short>(key.size());
        std::memcpy(inBuf.data() + keyOffset, &len, 2);
        std::memcpy(inBuf.data() + keyOffset + 2, key.constData(), len);
        *reinterpret_cast<short*>(inBuf.data() + keyNull) = 0;
        ITransaction* tra = shared ? shared : att->startTransaction(&st, sizeof readOnly, readOnly);
        IResultSet* rs = stmt->openCursor(&st, tra, in, inBuf.data(), out, 0);
        size_t bytes = 0;
        while (rs->fetchNext(&st, outBuf.data()) == IStatus::RESULT_OK) {
            // A non-zero null indicator means no photograph for this visitor, so nothing to read.
            if (*reinterpret_cast<short*>(outBuf.data() + fotoNull))
                continue;
            ISC_QUAD id;
            std::memcpy(&id, outBuf.data() + fotoOffset, sizeof id);
            IBlob* blob = att->openBlob(&st, tra, &id, 0, nullptr);
            char chunk[32768];
            unsigned got = 0;
            // The blob is drained in 32 KB pieces until no data remains; got is added each turn,
            // including a partial last segment.
            while (blob->getSegment(&st, sizeof chunk, chunk, &got) != IStatus::RESULT_NO_DATA)
                bytes += got;
            blob->close(&st);
        }
        rs->close(&st);
        // Per-lookup transactions are committed inside the timed span, so their cost is part of
        // the figure.
        if (!shared)
            tra->commit(&st);
        return bytes;
    });
    // The shared transaction ends only after all lookups.
    if (shared)
        shared->commit(&st);
    // Torn down in reverse order of acquisition: metadata, statement, attachment, then the
    // provider.
    in->release();
    out->release();
    stmt->free(&st);
    att->detach(&st);
    provider->release();
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// A name search matching every visitor: the time until the first rows can be painted
// (open), until the whole result is in (recordCount), and the memory the first pass
// took (run one benchmark per process for a clean figure: --benchmark_filter).
// Batch 0 fetches every row at open.
void BM_NameSearch(benchmark::State& state, bool server, int batch)
{
    TDM dm;
    dm.FDConn.setParams(paramsFor(server));
    db::Query& q = dm.qryLocalizaPorNome;
    // A batch size of 0 makes open fetch every row.
    q.setBatchSize(batch);
    double firstMs = 0, allMs = 0, growthKb = 0;
    bool first = true;
    int rows = 0;
    for (auto _ : state) {
        q.close();
        const long before = rssKb();
        const auto t0 = std::chrono::steady_clock::now();
        q.setParam(QStringLiteral("PNOME"), QStringLiteral("VISITANTE %"));
        q.open();
        // Reading row 0 makes sure the first rows are really there before t1 is taken.
        benchmark::DoNotOptimize(q.value(0, 1));
        const auto t1 = std::chrono::steady_clock::now();
        // The full count forces the rest of the result in; t2 marks when that is done.
        rows = q.recordCount();
        const auto t2 = std::chrono::steady_clock::now();
        firstMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        allMs += std::chrono::duration<double, std::milli>(t2 - t0).count();
        // Later passes reuse what the first one took from the system.
        if (first)
            growthKb = double(rssKb() - before);
        first = false;
    }
    // Times are averaged over the iterations; rows holds the count from the last pass.
    const double n = double(state.iterations());
    state.counters["first_rows_ms"] = firstMs / n;
    state.counters["all_rows_ms"] = allMs / n;
    state.counters["rows"] = rows;
    state.counters["first_pass_rss_growth_MB"] = growthKb / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The folder must exist before createDatabase writes the embedded file into it.
    QProcess::execute(QStringLiteral("mkdir"), {QStringLiteral("-p"), QStringLiteral("/tmp/vexorin-bench")});
    // For the embedded database the created file and the check file are the same path.
    if (!ensureDatabase(QString::fromLatin1(kEmbeddedPath), QString::fromLatin1(kEmbeddedPath))) {
        fprintf(stderr, "could not build the embedded benchmark database\n");
        return 1;
    }
    // Fixed iteration counts give each variant the same number of samples for its percentiles.
    benchmark::RegisterBenchmark("qryLocaliza/embedded/bare_api", BM_BareApi, false, false)->Iterations(3000);
    benchmark::RegisterBenchmark("qryLocaliza/embedded/bare_api_one_transaction", BM_BareApi, false, true)
        ->Iterations(3000);
    benchmark::RegisterBenchmark("qryLocaliza/embedded/layer", BM_Layer, false)->Iterations(3000);
    benchmark::RegisterBenchmark("qryLocalizaPorNome/embedded/batches", BM_NameSearch, false,
                                 db::Query::kDefaultBatchSize)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qryLocalizaPorNome/embedded/all_at_once", BM_NameSearch, false, 0)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    if (TestServer::available() &&
        ensureDatabase(TestServer::address() + QLatin1Char(':') + serverPath(), serverPath())) {
        benchmark::RegisterBenchmark("qryLocaliza/tcp/bare_api", BM_BareApi, true, false)->Iterations(3000);
        benchmark::RegisterBenchmark("qryLocaliza/tcp/bare_api_one_transaction", BM_BareApi, true, true)
            ->Iterations(3000);
        benchmark::RegisterBenchmark("qryLocaliza/tcp/layer", BM_Layer, true)->Iterations(3000);
        benchmark::RegisterBenchmark("qryLocalizaPorNome/tcp/batches", BM_NameSearch, true,
                                     db::Query::kDefaultBatchSize)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("qryLocalizaPorNome/tcp/all_at_once", BM_NameSearch, true, 0)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    } else {
        // Embedded figures still run; only the TCP variants are left out.
        fprintf(stderr, "%s: TCP figures skipped\n", qPrintable(TestServer::unavailableReason()));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
