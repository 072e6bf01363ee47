// Desk-like clients against the test run's private Firebird server, each with its own
// data module, optionally with the server killed and started again mid-run; afterwards
// the database is read back and every visit is accounted for.
//
//   load_desks [--clients N] [--visits M] [--restarts R] [--downtime-ms T] [--give-up-s S]
//              [--drop-commits K]
//
// With --drop-commits, each desk reaches the server through a proxy of its own, which
// closes the connection right after forwarding the commit of every K-th visit insert:
// the server may have stored the visit, the desk never hears. The desk then settles it
// as the program does (TDM::executeVisitInsert); a visit left in doubt is looked up in
// the open badges, as the guard is told to.
//
// Exit 0 when nothing was lost, duplicated or half-written, no visit reported failed was
// written, and every desk that saw a failure worked again afterwards; 1 otherwise; 77
// when there is no server and none is required (TestServer::required()).
#include "data/PreparedStatement.h"
#include "data/TDM.h"
#include "tests/common/TcpProxy.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestServer.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    int clients = 5;
    int visits = 50;
    int restarts = 1;
    int downtimeMs = 2000;
    int giveUpS = 30;
    int dropCommits = 0; // every K-th visit insert loses its commit's reply; 0: none
};

// What one desk did, as it saw it.
struct DeskLog
{
    std::vector<QString> reportedMarks;  // visit saves that returned success
    std::vector<QString> failedMarks;    // visit saves that threw: written or not, unknown
    std::vector<QString> returnedMarks;  // badge returns that returned success
    std::map<std::string, int> failures; // "SQLSTATE step" -> count
    std::vector<double> lookupMs, saveMs;
    int visitsDone = 0;
    int commitsDropped = 0;  // commit replies the proxy cut off
    int settledSaved = 0;    // ... of which the desk found the visit stored
    int settledNotSaved = 0; // ... of which it found none and said so
    int inDoubt = 0;         // the server could not be reached to look
    bool sawFailure = false;
    bool workedAfterLastFailure = true; // a lookup and a save succeeded since
    bool gaveUp = false;
    QString lastError;
};

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

QString key(int n)
{
    return QStringLiteral("LD%1").arg(n, 9, 10, QLatin1Char('0'));
}

class Desk
{
public:
    Desk(int number, db::ConnectionParams params, const Options& options, std::atomic<int>& progress)
        : m_number(number), m_options(options), m_progress(progress), m_rng(unsigned(1000 + number))
    {
        if (options.dropCommits > 0) {
            m_proxy = std::make_unique<TcpProxy>(portOf(params.server));
            params.server = m_proxy->address();
        }
        m_dm.FDConn.setParams(params);
    }

    // The desk is made, run and destroyed on its own thread, so its data module's objects
    // live there.
    void run()
    {
        for (int i = 0; i < m_options.visits && !m_log.gaveUp; ++i) {
            visit(i);
            ++m_progress;
        }
    }

    DeskLog takeLog() { return std::move(m_log); }

private:
    void failed(const char* step, const std::exception& e)
    {
        const auto* dbError = dynamic_cast<const db::DatabaseError*>(&e);
        const std::string state = dbError && !dbError->sqlState().empty() ? dbError->sqlState() : "-----";
        ++m_log.failures[state + " " + step];
        m_log.sawFailure = true;
        m_log.workedAfterLastFailure = false;
        m_log.lastError = QString::fromStdString(e.what());
    }

    // Like a guard pressing the button again after the error box, until the desk has been
    // failing for longer than the give-up time.
    bool pause(Clock::time_point failingSince)
    {
        if (msSince(failingSince) > m_options.giveUpS * 1000.0) {
            m_log.gaveUp = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }

    void lookup(const QString& cpf)
    {
        db::Query& q = m_dm.qryLocaliza;
        q.close();
        q.setParam(QStringLiteral("CPF"), cpf);
        q.open();
        q.first();
        if (q.recordCount() > 0)
            (void)q.field(QStringLiteral("FOTO")).asBytes();
    }

    void saveVisitor(const QString& cpf)
    {
        db::StoredProc& sp = m_dm.SP_INS_UDP_VISITANTES;
        sp.setParam(QStringLiteral("CPF"), cpf);
        sp.setParam(QStringLiteral("NOME"), QStringLiteral("VISITANTE %1 ÇÃO").arg(cpf));
        sp.setParam(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA %1").arg(m_number));
        sp.setParam(QStringLiteral("TELEFONE"), QStringLiteral("(11) 5555-0000"));
        sp.setParam(QStringLiteral("RG"), QString());
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 1 + m_number % 6);
        sp.setParam(QStringLiteral("VISITADO"), QStringLiteral("PESSOA"));
        sp.setParam(QStringLiteral("FOTO"), QByteArray(2048, char(0x5a)));
        sp.setParam(QStringLiteral("OBS"), QString());
        sp.setParam(QStringLiteral("TIPO"), 0);
        sp.setParam(QStringLiteral("VECTO_INTEGRACAO"), QVariant());
        sp.execute();
    }

    std::pair<QDate, QTime> serverClock()
    {
        db::StoredProc& sp = m_dm.SP_DataHora_Server;
        sp.execute();
        return {sp.output(QStringLiteral("DATA")).toDate(), sp.output(QStringLiteral("HORA")).toTime()};
    }

    void saveVisit(const QString& cpf, int badge, const QString& mark, const std::pair<QDate, QTime>& now)
    {
        db::StoredProc& sp = m_dm.SP_GravaVisita;
        sp.setParam(QStringLiteral("CPF"), cpf);
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 1 + m_number % 6);
        sp.setParam(QStringLiteral("VISITADO"), QStringLiteral("PESSOA"));
        sp.setParam(QStringLiteral("DATA_VISITA"), now.first);
        sp.setParam(QStringLiteral("HORA_VISITA"), now.second);
        sp.setParam(QStringLiteral("CRACHA"), badge);
        sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("ABERTO"));
        sp.setParam(QStringLiteral("PORTARIA"), QStringLiteral("CARGA %1").arg(m_number));
        sp.setParam(QStringLiteral("LIBERADO_POR"), mark);
        m_dm.executeVisitInsert();
    }

    // The guard, told the visit may or may not be stored, looks in the open badges.
    bool inOpenBadges(int badge, Clock::time_point failingSince)
    {
        for (;;) {
            try {
                db::Query& q = m_dm.qryCrachasEmAberto;
                q.close();
                q.open();
                return q.locate(QStringLiteral("CRACHA"), badge);
            } catch (const std::exception& e) {
                failed("open badges", e);
                if (!pause(failingSince))
                    throw;
            }
        }
    }

    void returnBadge(const QString& cpf, int badge)
    {
        const auto now = serverClock();
        db::StoredProc& sp = m_dm.SP_BaixaCracha;
        sp.setParam(QStringLiteral("CPF"), cpf);
        sp.setParam(QStringLiteral("CRACHA"), badge);
        sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("FECHADO"));
        sp.setParam(QStringLiteral("DATA_SAIDA"), now.first.toString(QStringLiteral("dd/MM/yyyy")));
        sp.setParam(QStringLiteral("HORA_SAIDA"), now.second.toString(QStringLiteral("HH:mm:ss")));
        // Pressed again after a failure, the badge may be closed already: that is no fault.
        m_dm.executeBadgeReturn();
    }

    void visit(int i)
    {
        // Half the visitors are shared by every desk, so desks also meet on one visitor.
        const QString cpf = m_rng() % 2 ? key(int(m_rng() % 10)) : key(1000 * (m_number + 1) + i);
        const int badge = 100000 * (m_number + 1) + i;
        const auto failingSince = Clock::now();
        QString mark;
        for (int attempt = 0;; ++attempt) {
            bool lookedUp = false;
            try {
                const auto t0 = Clock::now();
                lookup(cpf);
                m_log.lookupMs.push_back(msSince(t0));
                lookedUp = true;
                const auto t1 = Clock::now();
                saveVisitor(cpf);
                const auto now = serverClock();
                // A new mark per press: a save that failed may or may not have been written.
                mark = QStringLiteral("D%1 V%2 A%3").arg(m_number).arg(i).arg(attempt);
                const bool drop = m_proxy && i % m_options.dropCommits == m_options.dropCommits - 1;
                const int droppedBefore = m_proxy ? m_proxy->commitsDropped() : 0;
                if (drop)
                    m_proxy->dropAfterNextCommit();
                try {
                    saveVisit(cpf, badge, mark, now);
                    if (m_proxy)
                        m_proxy->disarm();
                    if (m_proxy && m_proxy->commitsDropped() > droppedBefore) {
                        ++m_log.commitsDropped;
                        ++m_log.settledSaved;
                    }
                } catch (const db::DatabaseError& e) {
                    if (m_proxy)
                        m_proxy->disarm();
                    const bool dropped = m_proxy && m_proxy->commitsDropped() > droppedBefore;
                    m_log.commitsDropped += dropped ? 1 : 0;
                    if (!e.inDoubt()) {
                        m_log.settledNotSaved += dropped ? 1 : 0;
                        m_log.failedMarks.push_back(mark);
                        throw;
                    }
                    ++m_log.inDoubt;
                    failed("save", e);
                    if (!inOpenBadges(badge, failingSince)) {
                        m_log.failedMarks.push_back(mark);
                        throw;
                    }
                    // It was stored: the save counts as done, as the guard sees it.
                }
                m_log.saveMs.push_back(msSince(t1));
                m_log.reportedMarks.push_back(mark);
                m_log.workedAfterLastFailure = true;
                break;
            } catch (const std::exception& e) {
                failed(lookedUp ? "save" : "lookup", e);
                if (!pause(failingSince))
                    return;
            }
        }
        ++m_log.visitsDone;
        if (i % 3 != 2)
            return;
        // The visitor leaves: the return only closes an open badge, so pressing again is harmless.
        const auto returnSince = Clock::now();
        for (;;) {
            try {
                returnBadge(cpf, badge);
                m_log.returnedMarks.push_back(mark);
                return;
            } catch (const std::exception& e) {
                failed("badge return", e);
                if (!pause(returnSince))
                    return;
            }
        }
    }

    int m_number;
    const Options& m_options;
    std::atomic<int>& m_progress;
    std::mt19937 m_rng;
    std::unique_ptr<TcpProxy> m_proxy; // outlives the data module's connection
    TDM m_dm;
    DeskLog m_log;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

bool parse(int argc, char** argv, Options& o)
{
    const std::map<std::string, int*> ints = {
        {"--clients", &o.clients},        {"--visits", &o.visits},     {"--restarts", &o.restarts},
        {"--downtime-ms", &o.downtimeMs}, {"--give-up-s", &o.giveUpS}, {"--drop-commits", &o.dropCommits}};
    for (int i = 1; i < argc; ++i) {
        const auto it = ints.find(argv[i]);
        if (it == ints.end() || i + 1 >= argc)
            return false;
        *it->second = std::atoi(argv[++i]);
    }
    return o.clients > 0 && o.visits > 0 && o.restarts >= 0 && o.dropCommits >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: load_desks [--clients N] [--visits M] [--restarts R] [--downtime-ms T] "
                             "[--give-up-s S] [--drop-commits K]\n");
        return 2;
    }
    if (!TestServer::available()) {
        std::fprintf(stderr, "load_desks: %s\n", qPrintable(TestServer::unavailableReason()));
        return TestServer::required() ? 1 : 77;
    }

    TestDatabase database(TestDatabase::Where::Server);
    std::printf("load_desks: %d desks x %d visits, %d server restart(s), server %s\n", options.clients,
                options.visits, options.restarts, qPrintable(TestServer::address()));

    std::atomic<int> progress{0};
    std::vector<DeskLog> logs(size_t(options.clients));
    const db::ConnectionParams params = database.params();
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int d = 0; d < options.clients; ++d)
        threads.emplace_back([&, d] {
            Desk desk(d, params, options, progress);
            desk.run();
            logs[size_t(d)] = desk.takeLog();
        });

    // Restarts at evenly spaced points of the run, while the desks are busy.
    int restartsDone = 0;
    std::string restartError;
    const int total = options.clients * options.visits;
    for (int r = 1; r <= options.restarts; ++r) {
        while (progress < total * r / (options.restarts + 1) && progress < total)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (progress >= total)
            break;
        try {
            TestServer::kill();
            std::this_thread::sleep_for(std::chrono::milliseconds(options.downtimeMs));
            TestServer::start();
            ++restartsDone;
        } catch (const std::exception& e) {
            restartError = e.what();
            break;
        }
    }
    for (auto& t : threads)
        t.join();
    const double seconds = msSince(t0) / 1000.0;

    // What the database holds.
    db::Connection reader;
    reader.setParams(database.params());
    std::map<QString, int> found;
    std::set<QString> closed;
    int halfWritten = 0;
    {
        db::PreparedStatement rows(
            reader, QStringLiteral("SELECT V.LIBERADO_POR, V.SITUACAO_CRACHA, V.DATA_SAIDA, V.HORA_SAIDA, "
                                   "V.HORA_VISITA, (SELECT COUNT(*) FROM VISITANTES P WHERE P.CPF = V.CPF) "
                                   "FROM VISITAS V"));
        for (const auto& row : rows.run({}).rows) {
            const QString mark = row[0].toString();
            ++found[mark];
            const QString state = row[1].toString();
            const bool hasExit = !row[2].toString().isEmpty() && !row[3].toString().isEmpty();
            if (state == QLatin1String("FECHADO"))
                closed.insert(mark);
            const bool consistent =
                ((state == QLatin1String("ABERTO") && row[2].isNull() && row[3].isNull()) ||
                 (state == QLatin1String("FECHADO") && hasExit)) &&
                !row[4].isNull() && row[5].toInt() == 1;
            if (!consistent)
                ++halfWritten;
        }
    }

    int reported = 0, lostVisits = 0, duplicated = 0, failedButWritten = 0, returnsReported = 0,
        lostReturns = 0, affected = 0, recovered = 0, gaveUp = 0, visitsDone = 0;
    std::map<std::string, int> failures;
    std::vector<double> lookups, saves;
    std::set<QString> known;
    for (size_t d = 0; d < logs.size(); ++d) {
        const DeskLog& log = logs[d];
        visitsDone += log.visitsDone;
        for (const QString& mark : log.reportedMarks) {
            ++reported;
            known.insert(mark);
            if (!found.count(mark))
                ++lostVisits;
        }
        for (const QString& mark : log.failedMarks) {
            known.insert(mark);
            if (found.count(mark))
                ++failedButWritten;
        }
        for (const QString& mark : log.returnedMarks) {
            ++returnsReported;
            if (!closed.count(mark))
                ++lostReturns;
        }
        for (const auto& [what, n] : log.failures)
            failures[what] += n;
        lookups.insert(lookups.end(), log.lookupMs.begin(), log.lookupMs.end());
        saves.insert(saves.end(), log.saveMs.begin(), log.saveMs.end());
        if (log.sawFailure) {
            ++affected;
            if (log.workedAfterLastFailure && !log.gaveUp)
                ++recovered;
        }
        if (log.gaveUp) {
            ++gaveUp;
            std::printf("desk %zu gave up after: %s\n", d, qPrintable(log.lastError));
        }
    }
    // A visit is the desk's and its number; each press has a mark of its own, so one
    // visit under two marks was written twice.
    int savesFound = 0, strangers = 0;
    std::map<QString, int> perVisit;
    for (const auto& [mark, n] : found) {
        savesFound += n;
        perVisit[mark.section(QLatin1Char(' '), 0, 1)] += n;
        if (!known.count(mark))
            ++strangers;
    }
    for (const auto& [visit, n] : perVisit) {
        if (n > 1)
            duplicated += n - 1;
    }
    int dropped = 0, settledSaved = 0, settledNotSaved = 0, inDoubt = 0;
    for (const DeskLog& log : logs) {
        dropped += log.commitsDropped;
        settledSaved += log.settledSaved;
        settledNotSaved += log.settledNotSaved;
        inDoubt += log.inDoubt;
    }

    std::printf("saves reported           %d\n", reported);
    std::printf("saves found              %d\n", savesFound);
    std::printf("lost                     %d (visits %d, badge returns %d)\n", lostVisits + lostReturns,
                lostVisits, lostReturns);
    std::printf("duplicated               %d\n", duplicated);
    std::printf("half-written             %d\n", halfWritten);
    std::printf("not from this run        %d\n", strangers);
    std::printf("failed saves found written %d\n", failedButWritten);
    std::printf("commit replies lost      %d: found stored %d, found not stored %d\n", dropped, settledSaved,
                settledNotSaved);
    std::printf("in doubt                 %d (the server could not be reached to look; settled from the open "
                "badges)\n",
                inDoubt);
    std::printf("badge returns reported   %d\n", returnsReported);
    std::printf("failed calls by SQLSTATE:%s\n", failures.empty() ? " none" : "");
    for (const auto& [what, n] : failures)
        std::printf("  %-28s %d\n", what.c_str(), n);
    std::printf("server restarts          %d of %d%s%s\n", restartsDone, options.restarts,
                restartError.empty() ? "" : ": ", restartError.c_str());
    std::printf("desks with a failure     %d, recovered %d, gave up %d\n", affected, recovered, gaveUp);
    std::printf("lookup                   p50 %.2f ms  p99 %.2f ms  (%zu)\n", percentile(lookups, 0.5),
                percentile(lookups, 0.99), lookups.size());
    std::printf("save                     p50 %.2f ms  p99 %.2f ms  (%zu)\n", percentile(saves, 0.5),
                percentile(saves, 0.99), saves.size());
    std::printf("visits per second        %.1f (%d visits in %.2f s)\n", visitsDone / seconds, visitsDone,
                seconds);

    const bool ok = lostVisits == 0 && lostReturns == 0 && duplicated == 0 && halfWritten == 0 &&
                    strangers == 0 && recovered == affected && gaveUp == 0 && visitsDone == total &&
                    restartsDone == options.restarts && failedButWritten == 0 && savesFound == reported &&
                    (options.dropCommits == 0 || dropped > 0) &&
                    // A restart shorter than the desk's looking again leaves nothing in doubt.
                    (inDoubt == 0 || std::chrono::milliseconds(options.downtimeMs) >= TDM::kLookAgainFor);
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
