/*
 * Tests the history sheet button and the reports button on a shown desk. The sheet needs a
 * document that was already looked up. With none, it asks for one; with a key that has no visits,
 * it says so and clears the desk. With visits, it opens a print preview that PreviewWatcher counts
 * and passes to the test's checks, and the desk is cleared afterwards. Page content is checked
 * through the preview's paged document and, once the preview's save button writes to the path
 * ScriptedReportDialogs supplies, through the PDF's extracted text. A database failure ends in the
 * error box and leaves the desk as typed.
 */
#include "reports/TForm_Relatorios.h"
#include "tests/common/PdfText.h"
#include "tests/common/PreviewWatcher.h"
#include "tests/common/ScriptedReportDialogs.h"
#include "tests/desk/DeskFixture.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

const QString kSemDocto = QStringLiteral("Coloque algum Nro de Docto que já esteja cadastrado. !!!");
const QString kSemVisitas = QStringLiteral("Não foi encontra registro de Visita com este CPF/RG !!!");
const QString kTitle = QStringLiteral("Relatório de Visitas do Visitante");

class HistorySheetTest : public DeskFixture
{
protected:
    void addVisitOn(const QString& cpf, const QDate& date, const QString& time, const QString& saida = {},
                    const QString& horaSaida = {})
    {
        // The visit is open when no exit date is given and closed otherwise. The entry date goes
        // in as ISO text between single quotes, while the exit date is passed as written, in
        // dd/MM/yyyy.
        stored::insertVisit(
            *s_db, {.cpf = cpf,
                    .cracha = 5,
                    .situacao = saida.isEmpty() ? QStringLiteral("ABERTO") : QStringLiteral("FECHADO"),
                    .local = 3,
                    .data = QLatin1Char('\'') + date.toString(Qt::ISODate) + QLatin1Char('\''),
                    .hora = time,
                    .portaria = QStringLiteral("PORTARIA NORTE"),
                    .dataSaida = saida,
                    .horaSaida = horaSaida});
    }

    static StoredVisitor visitor(const QString& cpf, const QString& nome, const QByteArray& foto)
    {
        // Only the key, name and photograph are set; every other field keeps its StoredVisitor
        // default, such as locality 3.
        StoredVisitor v;
        v.cpf = cpf;
        v.nome = nome;
        v.foto = foto;
        return v;
    }

    // The desk is cleared and waits for the next document.
    void expectCleared()
    {
        for (const char* name : {"txtDocto", "txtNome", "txtEmpresa", "txtPessoaVisitar", "txtCracha"})
            EXPECT_EQ(edit(name)->text(), "") << name;
        EXPECT_TRUE(get<PhotoBox>("imgFotoCapturada")->isEmpty());
        EXPECT_EQ(focused(), edit("txtDocto"));
    }

    // Answers the report's file dialogs; nextFileName is the path the preview's save writes to.
    ScriptedReportDialogs dialogs;
};

TEST_F(HistorySheetTest, AnEmptyDocumentAsksForOneAndClearsNothing)
{
    openDesk();
    messages.clear();
    // A name typed by hand shows that the refusal clears nothing.
    edit("txtNome")->setText(QStringLiteral("MARIA"));
    PreviewWatcher watcher;
    click("btnFichaVisitas");
    EXPECT_EQ(watcher.opened, 0);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::Information);
    EXPECT_EQ(messages.shown()[0].text, kSemDocto);
    EXPECT_EQ(edit("txtNome")->text(), "MARIA");
    EXPECT_EQ(focused(), edit("txtDocto"));
}

TEST_F(HistorySheetTest, TypedSeparatorsFindNothingTheLookedUpKeyFindsTheVisitsNewestFirst)
{
    openDesk();
    storeVisitor(visitor(QStringLiteral("12345678901"), QStringLiteral("JOANA DARC"),
                         Jpeg::encode(testPicture(64, 80), 80)));
    messages.clear();
    const QDate today = now.date();
    // Of these five visits the sheet is expected to show three. The visits of 31/12/2009 and
    // tomorrow, 11/03/2026, fall outside the range it lists, while 01/01/2010 and today fall
    // inside it.
    addVisitOn("12345678901", today, "09:15:00", "10/03/2026", "15:30:00");
    addVisitOn("12345678901", QDate(2026, 3, 1), "10:00:00"); // badge still open
    addVisitOn("12345678901", QDate(2010, 1, 1), "07:00:00", "01/01/2010", "07:30:00");
    addVisitOn("12345678901", QDate(2009, 12, 31), "10:00:00", "31/12/2009", "11:00:00");
    addVisitOn("12345678901", today.addDays(1), "10:00:00", "11/03/2026", "11:00:00");

    // Not looked up: the separators are part of the text and no stored key has them.
    typeInto("txtDocto", QStringLiteral("123.456.789-01"));
    {
        PreviewWatcher none;
        click("btnFichaVisitas");
        EXPECT_EQ(none.opened, 0);
    }
    EXPECT_EQ(messages.texts(), QStringList{kSemVisitas});
    expectCleared();

    // The lookup strips the separators and leaves the stored key 12345678901 in the field.
    typeInto("txtDocto", QStringLiteral("123.456.789-01"));
    click("btnLocalizar");
    ASSERT_EQ(edit("txtDocto")->text(), "12345678901");
    messages.clear();
    QTemporaryDir dir;
    dialogs.nextFileName = dir.filePath(QStringLiteral("ficha.pdf"));
    PreviewWatcher watcher([](PrintPreview& preview) {
        const reports::PagedDocument& doc = preview.document();
        EXPECT_EQ(doc.pageCount(), 1);
        EXPECT_EQ(doc.find("JOANA DARC").size(), 1);
        EXPECT_EQ(doc.find("10/03/2026").size(), 2); // entry and exit of today's visit
        EXPECT_TRUE(doc.find("31/12/2009").isEmpty());
        EXPECT_TRUE(doc.find("11/03/2026").isEmpty());
        const auto todays = doc.find("09:15:00");
        const auto open = doc.find("01/03/2026");
        const auto first = doc.find("01/01/2010");
        ASSERT_EQ(todays.size(), 1);
        ASSERT_EQ(open.size(), 1);
        // Two hits, because the visit of 01/01/2010 also ended on that day.
        ASSERT_EQ(first.size(), 2);
        // A smaller top is higher on the page, so these two checks prove the order is newest
        // first: today, then 01/03/2026, then 2010.
        EXPECT_LT(todays[0].boxMm.top(), open[0].boxMm.top());
        EXPECT_LT(open[0].boxMm.top(), first[0].boxMm.top());
        // Saves to dialogs.nextFileName, so that the PDF can be read once the preview returns.
        QTest::mouseClick(preview.findChild<QToolButton*>("btSalvar"), Qt::LeftButton);
    });
    click("btnFichaVisitas");
    EXPECT_EQ(watcher.opened, 1) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join('|').toStdString();
    expectCleared();

    // The open badge's line goes from its entry time straight to the locality.
    const QStringList pages = pdfPages(dialogs.nextFileName);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("01/03/2026\\s+10:00:00\\s+PRODUÇÃO\\s+PORTARIA NORTE"))
                    .match(pages[0])
                    .hasMatch())
        << pages[0].toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("10/03/2026\\s+09:15:00\\s+10/03/2026\\s+15:30:00\\s+PRODUÇÃO"))
            .match(pages[0])
            .hasMatch());
}

TEST_F(HistorySheetTest, MoreThanFortyOneVisitsContinueOnAPageWithTheHeaderAndPhotograph)
{
    openDesk();
    QImage red(60, 80, QImage::Format_RGB888);
    red.fill(Qt::red);
    storeVisitor(visitor(QStringLiteral("777"), QStringLiteral("PEDRO FREQUENTE"), Jpeg::encode(red, 90)));
    // Entry dates run one a day from 01/01/2026 (i=0) to 14/02/2026 (i=44). Every exit date is
    // 01/01/2026, so only entry dates are searched below.
    for (int i = 0; i < 45; ++i)
        addVisitOn("777", QDate(2026, 1, 1).addDays(i), "08:00:00", "01/01/2026", "09:00:00");
    typeInto("txtDocto", QStringLiteral("777"));
    click("btnLocalizar");
    messages.clear();

    PreviewWatcher watcher([](PrintPreview& preview) {
        const reports::PagedDocument& doc = preview.document();
        // With 45 visits and more than forty-one spilling over, the sheet needs exactly two pages.
        ASSERT_EQ(doc.pageCount(), 2);
        for (const QString& text : {kTitle, QStringLiteral("PEDRO FREQUENTE")}) {
            const auto hits = doc.find(text);
            ASSERT_EQ(hits.size(), 2) << text.toStdString();
            EXPECT_EQ(hits[0].page, 0);
            EXPECT_EQ(hits[1].page, 1);
        }
        // Newest first: the oldest four visits are on the second page.
        EXPECT_EQ(doc.find("14/02/2026")[0].page, 0);
        // 04/01/2026 is entry i=3, the fourth oldest, so with newest first it lands among the last
        // four rows on the second page.
        EXPECT_EQ(doc.find("04/01/2026")[0].page, 1);
        // The photograph is drawn in the second page's header too.
        QImage page(210 * 4, 297 * 4, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.scale(4, 4);
        doc.paintPage(1, painter);
        painter.end();
        // A point inside the area where the photograph is drawn. A strong red with little green
        // there shows that the red picture was painted on the second page.
        const QColor inPhoto = page.pixelColor(int((6.35 + 160.602 + 17) * 4), int((6.35 + 1.323 + 18) * 4));
        EXPECT_GT(inPhoto.red(), 200);
        EXPECT_LT(inPhoto.green(), 60);
    });
    click("btnFichaVisitas");
    EXPECT_EQ(watcher.opened, 1);
    expectCleared();
}

TEST_F(HistorySheetTest, ADatabaseErrorReachesTheErrorBoxAndLeavesTheDeskAsItWas)
{
    openDesk();
    messages.clear();
    typeInto("txtDocto", QStringLiteral("777"));
    edit("txtNome")->setText(QStringLiteral("PEDRO"));
    // The connection drops and cannot be opened again.
    db::ConnectionParams params = s_db->params();
    // Appending to the database name makes any new connection fail. Closing the connection first
    // means the sheet's query has to open it again with these parameters.
    params.database += QStringLiteral(".missing");
    DM->FDConn.close();
    DM->FDConn.setParams(params);
    PreviewWatcher watcher;
    click("btnFichaVisitas");
    EXPECT_EQ(watcher.opened, 0);
    ASSERT_EQ(messages.shown().size(), 1u);
    // One error box and no preview; unlike the no-visits case, the document and the name stay as
    // typed.
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError);
    EXPECT_EQ(edit("txtDocto")->text(), "777");
    EXPECT_EQ(edit("txtNome")->text(), "PEDRO");
}

using ReportsButtonTest = HistorySheetTest;

TEST_F(ReportsButtonTest, OpensTheReportsWindowModallyThroughItsReference)
{
    openDesk();
    messages.clear();
    QStringList shown; // the classes of the windows that opened
    // A repeating timer, rather than a single shot, checks every 10 ms for whatever modal window
    // has appeared. It records that window's class, checks the reference and the parent, and
    // closes the window.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown << QString::fromLatin1(modal->metaObject()->className());
            EXPECT_EQ(modal, Form_Relatorios);
            EXPECT_EQ(modal->parentWidget(), form.get());
            modal->close();
        }
    });
    closer.start();
    click("btnRelatorios");
    EXPECT_EQ(shown, QStringList{"TForm_Relatorios"});
    // Closing the reports window must have reset its reference.
    EXPECT_EQ(Form_Relatorios, nullptr);

    // While the reference is set nothing opens and nothing is said.
    TForm_Relatorios open(form.get());
    Form_Relatorios = &open;
    shown.clear();
    click("btnRelatorios");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(messages.shown().empty());
    // Reset before `open` is destroyed at the end of the test.
    Form_Relatorios = nullptr;
}

} // namespace
