#include "printing/CupsJob.h"

#include "config/SecondsText.h"

#include <cups/cups.h>

#include <memory>
#include <stdexcept>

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

CupsJob::Outcome CupsJob::submit(const Deadline& deadline) const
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
    const auto cancelled = [&](const QString& text) {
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
    if (cupsFinishDocument(http.get(), queueName.constData()) != IPP_STATUS_OK)
        cancelled(QStringLiteral("O servidor de impressão não concluiu o trabalho na fila \"%1\": %2")
                      .arg(queue, lastCupsError()));
    return stopped ? Outcome::Waiting : Outcome::Accepted;
}
