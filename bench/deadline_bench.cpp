// The database thread: what handing each call over to it costs on a healthy server, and
// how long the window's event loop stalls at most while a lookup and then a save wait
// for a server stopped for 20 s (a 10 ms timer on the window's thread; the longest gap
// between its turns); a visit save whose commit reply is lost, settled by the look
// after it, against one that is not. Needs the test run's private server (see README).
#include "data/Session.h"
#include "data/TDM.h"
#include "tests/common/StoredVisits.h"
#include "tests/common/TcpProxy.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::unique_ptr<TestDatabase> g_database;

void percentiles(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    if (micros.empty())
        return;
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

bool lookup(TDM& dm)
{
    db::Query& q = dm.qryLocaliza;
    q.close();
    q.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
    q.open();
    q.first();
    return q.recordCount() == 1;
}

// One round trip to the database thread with nothing to do there: the cost each call
// of the data layer pays for running off the window's thread.
void BM_HandOver(benchmark::State& state)
{
    TDM dm;
    dm.FDConn.setParams(g_database->params());
    dm.FDConn.open();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(dm.FDConn.call([](db::Link&) { return 1; }));
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    percentiles(state, micros);
}

// A whole lookup (two calls: open and first batch), for scale.
void BM_Lookup(benchmark::State& state)
{
    TDM dm;
    dm.FDConn.setParams(g_database->params());
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!lookup(dm))
            throw std::runtime_error("visitor not found");
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    percentiles(state, micros);
}

// A visit save through a proxy; with `lose`, the proxy closes the connection right after
// forwarding the commit, and the desk ends the old attachment and looks for the visit.
void BM_SaveReplyLost(benchmark::State& state, bool lose)
{
    TcpProxy proxy(portOf(TestServer::address()));
    TDM dm;
    db::ConnectionParams params = g_database->params();
    params.server = proxy.address();
    dm.FDConn.setParams(params);
    lookup(dm);
    static int badge = 1000;
    std::vector<double> micros;
    int settled = 0;
    for (auto _ : state) {
        db::StoredProc& sp = dm.SP_GravaVisita;
        sp.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 2);
        sp.setParam(QStringLiteral("DATA_VISITA"), QDate(2026, 3, 4));
        sp.setParam(QStringLiteral("HORA_VISITA"), QTime(9, 8, 7));
        sp.setParam(QStringLiteral("CRACHA"), ++badge);
        sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("ABERTO"));
        if (lose)
            proxy.dropAfterNextCommit();
        const auto t0 = std::chrono::steady_clock::now();
        try {
            dm.executeVisitInsert();
            ++settled;
        } catch (const db::DatabaseError& e) {
            settled += e.inDoubt() ? 0 : 1;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    percentiles(state, micros);
    state.counters["settled"] = settled;
    state.counters["replies_lost"] = proxy.commitsDropped();
}

void BM_StoppedServer(benchmark::State& state)
{
    const QString script = QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/firebird-test-server.sh");
    for (auto _ : state) {
        TDM dm;
        dm.FDConn.setParams(g_database->params());
        lookup(dm);

        QElapsedTimer clock;
        clock.start();
        qint64 last = -1;
        double longestMs = 0;
        int turns = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                longestMs = std::max(longestMs, double(now - last) / 1e6);
            last = now;
            ++turns;
        });
        tick.start();

        std::system(qPrintable(script + QStringLiteral(" freeze")));
        // Thawed from a thread of its own: the window's thread is busy waiting.
        std::thread thaw([&script] {
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::system(qPrintable(script + QStringLiteral(" thaw")));
        });
        int givenUp = 0;
        try {
            lookup(dm);
        } catch (const db::DatabaseError& e) {
            givenUp += e.givenUp() ? 1 : 0;
        }
        const double lookupS = double(clock.elapsed()) / 1000.0;
        try {
            db::StoredProc& sp = dm.SP_GravaVisita;
            sp.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
            sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 2);
            sp.setParam(QStringLiteral("DATA_VISITA"), QDate(2026, 3, 4));
            sp.setParam(QStringLiteral("HORA_VISITA"), QTime(9, 8, 7));
            sp.setParam(QStringLiteral("CRACHA"), 7);
            sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("ABERTO"));
            dm.executeVisitInsert();
        } catch (const db::DatabaseError& e) {
            givenUp += e.givenUp() || e.inDoubt() ? 1 : 0;
        }
        const double saveEndS = double(clock.elapsed()) / 1000.0;
        thaw.join();
        tick.stop();
        state.counters["longest_stall_ms"] = longestMs;
        state.counters["timer_turns"] = turns;
        state.counters["lookup_given_up_s"] = lookupS;
        state.counters["save_done_s"] = saveEndS;
        state.counters["calls_given_up"] = givenUp;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!TestServer::available()) {
        fprintf(stderr, "%s\n", qPrintable(TestServer::unavailableReason()));
        return 1;
    }
    g_database = std::make_unique<TestDatabase>(TestDatabase::Where::Server);
    stored::insertVisitor(*g_database, QStringLiteral("123"), QStringLiteral("ANA"), 2);
    benchmark::RegisterBenchmark("handover/tcp/empty_call", BM_HandOver)->Iterations(5000);
    benchmark::RegisterBenchmark("qryLocaliza/tcp/layer", BM_Lookup)->Iterations(3000);
    benchmark::RegisterBenchmark("visit_save/tcp/reply_kept", BM_SaveReplyLost, false)->Iterations(200);
    benchmark::RegisterBenchmark("visit_save/tcp/reply_lost_then_settled", BM_SaveReplyLost, true)
        ->Iterations(200);
    benchmark::RegisterBenchmark("stopped_server_20s/lookup_then_save", BM_StoppedServer)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    while (db::abandonedSessions() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_database.reset();
    return 0;
}
