#include "printing/CupsJob.h"

#include "config/SecondsText.h"

#include <cups/cups.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

struct HttpClose
{
    void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct IppDelete
{
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

class Options
{
public:
    ~Options() { cupsFreeOptions(m_count, m_options); }
    void add(const QByteArray& name, const QByteArray& value)
    {
        m_count = cupsAddOption(name.constData(), value.constData(), m_count, &m_options);
    }
    int count() const { return m_count; }
    cups_option_t* data() const { return m_options; }

private:
    int m_count = 0;
    cups_option_t* m_options = nullptr;
};

// libcups calls this when a wait on the connection has gone a while without data;
// 0 ends the wait (the call then fails).
int keepWaiting(http_t*, void* deadline)
{
    return static_cast<const Deadline*>(deadline)->passed() ? 0 : 1;
}

QString lastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

QString CupsJob::serverName()
{
    const QString server = QString::fromUtf8(cupsServer());
    return server.startsWith(u'/') ? server : QStringLiteral("%1:%2").arg(server).arg(ippPort());
}

namespace {

[[noreturn]] void timedOut(const QString& server, const Deadline& deadline, const QString& what)
{
    fail(QStringLiteral("O servidor de impressão (%1) não respondeu em %2; %3")
             .arg(server, secondsText(deadline.seconds()), what));
}

// Our own connection, so that every wait on it ends at the deadline.
Http connectTo(const QString& server, const Deadline& deadline, const QString& what)
{
    Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           deadline.leftMs(), nullptr));
    if (!http) {
        if (deadline.passed())
            timedOut(server, deadline, what);
        // libcups leaves no reliable reason (errno is its own close's by then).
        fail(QStringLiteral("Não foi possível falar com o servidor de impressão (%1): ele não está em "
                            "funcionamento ou não aceita conexões.")
                 .arg(server));
    }
    httpSetTimeout(http.get(), 0.25, keepWaiting, const_cast<Deadline*>(&deadline));
    return http;
}

// A string attribute of a response, empty when absent.
QString text(ipp_t* response, const char* name)
{
    ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return a ? QString::fromUtf8(ippGetString(a, 0, nullptr)) : QString();
}

// Every keyword of a multi-valued attribute such as printer-state-reasons.
QStringList keywords(ipp_t* response, const char* name)
{
    QStringList words;
    ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_KEYWORD);
    for (int i = 0; a && i < ippGetCount(a); ++i)
        words << QString::fromUtf8(ippGetString(a, i, nullptr));
    words.removeAll(QStringLiteral("none"));
    return words;
}

// What the server says about a printer or a job: its message, or else its reasons.
QString why(const QString& message, const QStringList& reasons)
{
    return message.isEmpty() ? reasons.join(QStringLiteral(", ")) : message;
}

// Asks the job's state, and the printer's while the job is not done, until the job ends
// or `followFor` passes.
CupsJob::Result follow(http_t* http, const QString& queue, const char* printerUri, int job,
                       std::chrono::milliseconds followFor, const Deadline& deadline)
{
    // The following has a deadline of its own within the job's; a request gets at least a
    // second (if the job's deadline allows), so one under way when the following ends
    // is not taken for a server that stopped answering.
    const Deadline watch(std::min(followFor, std::chrono::milliseconds(deadline.leftMs())));
    bool printerFault = false;
    QString lastWhy;
    for (;;) {
        const Deadline request(
            std::chrono::milliseconds(std::min(deadline.leftMs(), std::max(watch.leftMs(), 1000))));
        httpSetTimeout(http, 0.25, keepWaiting, const_cast<Deadline*>(&request));
        const auto noAnswer = [&] {
            const CupsJob::Result result{
                CupsJob::Outcome::Unconfirmed,
                request.passed() ? QStringLiteral("ele não respondeu sobre o andamento do trabalho.")
                                 : lastCupsError()};
            // Closing would otherwise wait to read the rest of an answer that is not coming.
            httpShutdown(http);
            return result;
        };

        ipp_t* ask = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
        ippAddInteger(ask, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        static const char* const jobWanted[] = {"job-state", "job-state-reasons",
                                                "job-printer-state-message"};
        ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, jobWanted);
        const Ipp jobAnswer(cupsDoRequest(http, ask, "/")); // frees the request
        if (!jobAnswer || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            return noAnswer();
        ipp_attribute_t* stateAttribute = ippFindAttribute(jobAnswer.get(), "job-state", IPP_TAG_ENUM);
        const auto state =
            ipp_jstate_t(stateAttribute ? ippGetInteger(stateAttribute, 0) : IPP_JSTATE_PENDING);
        const QString jobWhy = why(text(jobAnswer.get(), "job-printer-state-message"),
                                   keywords(jobAnswer.get(), "job-state-reasons"));
        switch (state) {
        case IPP_JSTATE_COMPLETED:
            return {CupsJob::Outcome::Printed, {}};
        case IPP_JSTATE_ABORTED:
            fail(QStringLiteral("A impressora da fila \"%1\" interrompeu o trabalho: %2").arg(queue, jobWhy));
        case IPP_JSTATE_CANCELED:
            fail(QStringLiteral("O trabalho na fila \"%1\" foi cancelado: %2").arg(queue, jobWhy));
        case IPP_JSTATE_HELD: {
            // Its reasons are keywords ("job-hold-until-specified"): said in words instead.
            const QString message = text(jobAnswer.get(), "job-printer-state-message");
            return {CupsJob::Outcome::Waiting,
                    QStringLiteral("o trabalho está retido na fila até que alguém o libere%1")
                        .arg(message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(message))};
        }
        default: // pending, processing or stopped: as the printer is
            break;
        }

        ipp_t* askPrinter = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(askPrinter, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
        static const char* const printerWanted[] = {"printer-state", "printer-state-reasons",
                                                    "printer-state-message"};
        ippAddStrings(askPrinter, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                      printerWanted);
        const Ipp printer(cupsDoRequest(http, askPrinter, "/")); // frees the request
        if (!printer || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            return noAnswer();
        ipp_attribute_t* printerState = ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM);
        const QStringList reasons = keywords(printer.get(), "printer-state-reasons");
        const QString printerWhy = why(text(printer.get(), "printer-state-message"), reasons);
        const bool stopped = printerState && ippGetInteger(printerState, 0) == IPP_PSTATE_STOPPED;
        const bool error = std::any_of(reasons.begin(), reasons.end(),
                                       [](const QString& r) { return r.endsWith(QLatin1String("-error")); });
        // A job still being printed may yet be aborted or tried again: a fault the printer
        // reports then is the answer only if it lasts until the following ends. One that
        // is not being printed waits for the fault to clear.
        if (state != IPP_JSTATE_PROCESSING && (stopped || error))
            return {CupsJob::Outcome::Waiting,
                    printerWhy.isEmpty() ? QStringLiteral("a impressora está parada") : printerWhy};
        printerFault = stopped || std::any_of(reasons.begin(), reasons.end(), [](const QString& r) {
                           return !r.endsWith(QLatin1String("-report"));
                       });
        lastWhy = printerWhy;
        if (watch.passed())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(250, watch.leftMs())));
    }
    if (printerFault && !lastWhy.isEmpty())
        return {CupsJob::Outcome::Waiting, lastWhy};
    return {CupsJob::Outcome::Printing, {}};
}

} // namespace

QStringList CupsJob::queues(const Deadline& deadline)
{
    const QString server = serverName();
    const QString what = QStringLiteral("as impressoras não puderam ser listadas.");
    const Http http = connectTo(server, deadline, what);
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const wanted[] = {"printer-name"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
    const Ipp response(cupsDoRequest(http.get(), request, "/")); // frees the request
    if (deadline.passed())
        timedOut(server, deadline, what);
    QStringList names;
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
        return names; // no queue at all
    if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        fail(QStringLiteral("O servidor de impressão (%1) não listou as impressoras: %2")
                 .arg(server, lastCupsError()));
    for (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME))
        names << QString::fromUtf8(ippGetString(a, 0, nullptr));
    return names;
}

CupsJob::Result CupsJob::submit(const Deadline& deadline) const
{
    const QByteArray queueName = queue.toUtf8();
    const QString server = serverName();
    const auto timedOut = [&] {
        ::timedOut(server, deadline,
                   QStringLiteral("o trabalho para a fila \"%1\" não foi concluído.").arg(queue));
    };
    const Http http = connectTo(
        server, deadline, QStringLiteral("o trabalho para a fila \"%1\" não foi concluído.").arg(queue));

    // The queue's state first: a missing or rejecting queue is named as such rather than
    // by whatever the job creation would say.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queueName.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs",
                                         "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    const Ipp printer(cupsDoRequest(http.get(), request, "/")); // frees the request
    if (deadline.passed())
        timedOut();
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
        fail(QStringLiteral("A fila de impressão \"%1\" não existe no servidor de impressão (%2).")
                 .arg(queue, server));
    if (!printer || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        fail(QStringLiteral("O servidor de impressão (%1) não informou o estado da fila \"%2\": %3")
                 .arg(server, queue, lastCupsError()));
    ipp_attribute_t* reason = ippFindAttribute(printer.get(), "printer-state-message", IPP_TAG_TEXT);
    const QString stateMessage = reason ? QString::fromUtf8(ippGetString(reason, 0, nullptr)) : QString();
    ipp_attribute_t* accepting =
        ippFindAttribute(printer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0))
        fail(QStringLiteral("A fila de impressão \"%1\" está recusando trabalhos%2.")
                 .arg(queue, stateMessage.isEmpty() ? QString() : QStringLiteral(": ") + stateMessage));
    ipp_attribute_t* state = ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM);
    const bool stopped = state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    if (stopped && refuseStoppedQueue)
        fail(QStringLiteral("A impressora da fila \"%1\" está parada; nada foi enviado.").arg(queue));

    Options jobOptions;
    for (const auto& [name, value] : options)
        jobOptions.add(name, value);
    const QByteArray jobTitle = title.toUtf8();
    const int job = cupsCreateJob(http.get(), queueName.constData(), jobTitle.constData(), jobOptions.count(),
                                  jobOptions.data());
    if (job == 0) {
        if (deadline.passed())
            timedOut();
        fail(QStringLiteral("O servidor de impressão recusou o trabalho na fila \"%1\": %2")
                 .arg(queue, lastCupsError()));
    }
    // From here a failure would leave an empty job behind: cancel it on the way out.
    // (Past the deadline the server is not answering: asking it to cancel would only wait.)
    const auto cancelled = [&](const QString& text) {
        if (!deadline.passed())
            cupsCancelJob2(http.get(), queueName.constData(), job, 0);
        if (deadline.passed())
            timedOut();
        fail(text);
    };
    if (cupsStartDocument(http.get(), queueName.constData(), job, jobTitle.constData(), format.constData(),
                          1) != HTTP_STATUS_CONTINUE)
        cancelled(QStringLiteral("O servidor de impressão não aceitou o documento na fila \"%1\": %2")
                      .arg(queue, lastCupsError()));
    const qsizetype chunk = 64 * 1024;
    for (qsizetype at = 0; at < document.size(); at += chunk) {
        if (cupsWriteRequestData(http.get(), document.constData() + at,
                                 size_t(std::min(chunk, document.size() - at))) != HTTP_STATUS_CONTINUE)
            cancelled(
                QStringLiteral("O envio do documento à fila \"%1\" falhou: %2").arg(queue, lastCupsError()));
    }
    // A reply that never came leaves the last status as it was (successful): the deadline
    // tells.
    if (cupsFinishDocument(http.get(), queueName.constData()) != IPP_STATUS_OK || deadline.passed())
        cancelled(QStringLiteral("O servidor de impressão não concluiu o trabalho na fila \"%1\": %2")
                      .arg(queue, lastCupsError()));

    Result result = follow(http.get(), queue, uri, job, followFor, deadline);
    // The following's own deadlines are gone: the job's governs what is left.
    httpSetTimeout(http.get(), 0.25, keepWaiting, const_cast<Deadline*>(&deadline));
    if (!refuseStoppedQueue || result.outcome == Outcome::Printed || result.outcome == Outcome::Printing)
        return result;
    if (result.outcome == Outcome::Unconfirmed)
        fail(QStringLiteral("A fila \"%1\" recebeu o trabalho, mas o servidor de impressão (%2) não informou "
                            "se ele foi impresso: %3")
                 .arg(queue, server, result.why));
    // Waiting: the job would come out whenever someone frees the printer.
    if (cupsCancelJob2(http.get(), queueName.constData(), job, 0) != IPP_STATUS_OK)
        fail(QStringLiteral("A impressora da fila \"%1\" parou com o trabalho (%2), e ele não pôde ser "
                            "retirado da fila: %3")
                 .arg(queue, result.why, lastCupsError()));
    fail(QStringLiteral("A impressora da fila \"%1\" parou (%2); o trabalho foi retirado da fila e nada foi "
                        "impresso.")
             .arg(queue, result.why));
}
