#include "BenchSupport.h"

#include "config/RegionalFormats.h"
#include "data/PreparedStatement.h"
#include "data/TDM.h"
#include "imaging/Jpeg.h"

#include <QApplication>
#include <QDate>
#include <QTime>

#include <benchmark/benchmark.h>

int runWindowBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegionalFormats::setCurrent(RegionalFormats::brazilian());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}

qint64 storeMonthOfVisits(TDM& dm, int visits, const std::function<QImage(int)>& photograph)
{
    db::PreparedStatement visitor(
        dm.FDConn, QStringLiteral("INSERT INTO VISITANTES (CPF, NOME, EMPRESA, ID_LOCAL_VISITADO, FOTO, OBS) "
                                  "VALUES (?, ?, 'CONSTRUTORA ALFA LTDA', 1, ?, 'ENTREGA DE MATERIAL')"));
    db::PreparedStatement visit(
        dm.FDConn, QStringLiteral("INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, "
                                  "HORA_VISITA, CRACHA, SITUACAO_CRACHA, PORTARIA) VALUES (?, ?, "
                                  "'CARLOS', ?, ?, ?, 'ABERTO', 'PORTARIA NORTE')"));
    qint64 photoBytes = 0;
    for (int i = 0; i < visits; ++i) {
        const QString cpf = QStringLiteral("5%1").arg(i, 8, 10, QLatin1Char('0'));
        const QByteArray photo = Jpeg::encode(photograph(i), 80);
        photoBytes += photo.size();
        visitor.run({cpf, QStringLiteral("VISITANTE %1 DA SILVA").arg(i + 1), photo});
        visit.run({cpf, 1 + i % 6, QDate(2026, 3, 1 + i % 31), QTime(7 + (i / 31) % 12, i % 60), i + 1});
    }
    return photoBytes;
}
