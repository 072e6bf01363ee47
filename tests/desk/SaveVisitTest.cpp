/*
 * Exercises the desk's save button from typing to the stored rows: each test opens the desk, fills
 * the visitor fields, clicks btnGravar, then reads the result back through DM's queries and the
 * recorded messages. typeNewVisit builds a visit that passes every check, so a test changes only
 * the one thing it is about, and serverNow brackets the save with the database server's clock. The
 * tests cover the registration path, the order of the validation checks, the unique-badge rule,
 * how the photo is stored, and two failures that leave part of the save written. messages is
 * cleared right before each click so that only the save's own messages are compared.
 */
#include "tests/desk/DeskFixture.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QImageWriter>

namespace {

using Kind = RecordingMessages::Kind;

// Both helpers use DM and the desk's widgets, so they are called only after openDesk.
class SaveVisitTest : public DeskFixture
{
protected:
    // The server's clock around an action, to bracket the visit's stored time.
    QDateTime serverNow()
    {
        // The procedure is run on each call so the value is current; DATA and HORA are joined so
        // the visit's stamp can be compared as one QDateTime.
        DM->SP_DataHora_Server.execute();
        return QDateTime(DM->SP_DataHora_Server.output(QStringLiteral("DATA")).toDate(),
                         DM->SP_DataHora_Server.output(QStringLiteral("HORA")).toTime());
    }

    // A complete new visit typed on the desk, ready to be saved.
    void typeNewVisit(const QString& docto, const QString& cracha)
    {
        typeInto("txtDocto", docto);
        QTest::keyClick(focused(), Qt::Key_Return); // leaves the field: the lookup misses
        // After the miss, focus is on txtNome (see the first test), so the name goes into whatever
        // has focus.
        typeText(focused(), QStringLiteral("maria da silva"));
        typeInto("txtEmpresa", QStringLiteral("acme"));
        typeInto("txtPessoaVisitar", QStringLiteral("joão"));
        typeInto("txtLiberadorPor", QStringLiteral("portaria"));
        typeInto("txtCracha", cracha);
        // Entry 0 is enough to pass the locality check.
        chooseLocality(0);
        // Drops the "not found" message of the lookup, leaving callers to compare only what the
        // save shows.
        messages.clear();
    }
};

TEST_F(SaveVisitTest, NewVisitorIsRegisteredWithServerTimeAndPlaceholderPhoto)
{
    // openDesk can already show a message (without a camera it reports one), hence the clear
    // before typing.
    openDesk();
    messages.clear();
    typeInto("txtDocto", QStringLiteral("123.456.789-09"));
    QTest::keyClick(focused(), Qt::Key_Return);
    // The miss is shown as an error, yet the flow goes on as a new registration.
    ASSERT_EQ(messages.texts(),
              QStringList{"Visitante não encontrado com esse Documento.\n Cadastro como um novo Visitante."});
    EXPECT_EQ(messages.shown()[0].kind, Kind::Error);
    EXPECT_EQ(focused(), edit("txtNome"));
    EXPECT_EQ(edit("txtDocto")->text(), "123.456.789-09"); // a miss keeps what was typed

    typeText(focused(), QStringLiteral("maria da silva"));
    // Return in the name field moves focus to the company field, which the next line types into.
    QTest::keyClick(focused(), Qt::Key_Return);
    typeText(focused(), QStringLiteral("acme"));
    typeInto("txtTelefone", QStringLiteral("ramal 12"));
    typeInto("txtPessoaVisitar", QStringLiteral("joão"));
    typeInto("txtLiberadorPor", QStringLiteral("josé"));
    typeInto("txtCracha", QStringLiteral("42"));
    typeInto("txtObs", QStringLiteral("chegou cedo"));
    chooseLocality(3); // PRODUÇÃO, id 3
    messages.clear();

    // The stored DATA_VISITA/HORA_VISITA must fall between these two server readings, checked at
    // the end.
    const QDateTime before = serverNow();
    click("btnGravar");
    const QDateTime after = serverNow();

    ASSERT_EQ(messages.texts(), QStringList{"Visita Registrado com Sucesso !!!"});
    EXPECT_EQ(messages.shown()[0].kind, Kind::Information);
    EXPECT_EQ(messages.shown()[0].caption, "Salvar");

    // The visitor is found under the digits only: "123.456.789-09" is kept as "12345678909".
    ASSERT_TRUE(findVisitor(QStringLiteral("12345678909")));
    const db::Query& v = DM->qryLocaliza;
    // Name, company and person visited are stored upper-cased, while TELEFONE and OBS keep the
    // case they were typed in.
    EXPECT_EQ(v.field("NOME").asString(), "MARIA DA SILVA");
    EXPECT_EQ(v.field("EMPRESA").asString(), "ACME");
    EXPECT_EQ(v.field("TELEFONE").asString(), "ramal 12");
    EXPECT_EQ(v.field("VISITADO").asString(), "JOÃO");
    EXPECT_EQ(v.field("OBS").asString(), "chegou cedo");
    EXPECT_EQ(v.field("ID_LOCAL_VISITADO").asInteger(), 3);
    EXPECT_EQ(v.field("TIPO").asInteger(), 0);
    EXPECT_EQ(v.field("VECTO_INTEGRACAO").asDate(), QDate(2020, 12, 31)); // the hidden field's date
    // No picture was taken, so the placeholder bytes are stored.
    EXPECT_EQ(v.field("FOTO").asBytes(), semFoto);

    // visitsOf leaves qryVisitasDoVisitante on the visit it counted, which the following lines
    // read.
    ASSERT_EQ(visitsOf(QStringLiteral("12345678909")), 1);
    const db::Query& visit = DM->qryVisitasDoVisitante;
    // PORTARIA comes from the NomePortaria setting of the default parameters, not from a field.
    EXPECT_EQ(visit.field("PORTARIA").asString(), "PORTARIA NORTE");
    EXPECT_EQ(visit.field("LIBERADO_POR").asString(), "JOSÉ");
    EXPECT_EQ(visit.field("VISITADO").asString(), "JOÃO");
    EXPECT_EQ(visit.field("ID_LOCAL_VISITADO").asInteger(), 3);
    const QDateTime stamped(visit.field("DATA_VISITA").asDate(), visit.field("HORA_VISITA").asTime());
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
    // Badge 42 is now open.
    EXPECT_TRUE(form->VerificaCrachaAberto(42));

    // Cleared for the next visitor: badge empty (not "1"), photo gone, focus on the document.
    EXPECT_EQ(edit("txtDocto")->text(), "");
    EXPECT_EQ(edit("txtCracha")->text(), "");
    EXPECT_TRUE(get<PhotoBox>("imgFotoCapturada")->isEmpty());
    EXPECT_EQ(focused(), edit("txtDocto"));
    // The chosen locality is kept for the next visitor.
    EXPECT_EQ(get<DBLookupComboBox>("DBLookupComboBox_Localidades")->text(), "PRODUÇÃO");
}

TEST_F(SaveVisitTest, ValidationStopsAtTheFirstFailedCheckAndWritesNothing)
{
    // One row per failed check; the fields left out are the same valid values in every case.
    struct Case
    {
        const char* name;
        QString parametros;
        QString docto;
        QString cracha; // typed into the emptied badge field
        bool locality;
        QString date; // put into the integration date field; empty keeps it
        QString message;
        Kind kind;
        const char* focus; // nullptr: the locality list drops down instead
    };
    // LiberaSaida=0 is used by the case where an empty badge gets past the emptiness check.
    const QString liberaNao = QStringLiteral("NomePortaria=P\nLiberaSaida=0\nCrachaUnico=SIM\n");
    // The order of the checks follows from the rows: document (blank counts as empty), empty
    // badge, locality, then conversion of the badge to a number. " " is not empty to the badge
    // check but fails the conversion. The conversion errors are StandardError and move no focus,
    // hence "txtNome". The date row compares no text.
    const Case cases[] = {
        {"empty document",
         defaultParametros(),
         "",
         "5",
         true,
         {},
         "O número do CPF/RG não pode ser nulo !!!",
         Kind::Error,
         "txtDocto"},
        {"blank document",
         defaultParametros(),
         "   ",
         "5",
         true,
         {},
         "O número do CPF/RG não pode ser nulo !!!",
         Kind::Error,
         "txtDocto"},
        {"empty badge",
         defaultParametros(),
         "111",
         "",
         true,
         {},
         "Insira um número de Crachá válido para o seu visitante !!!",
         Kind::Error,
         "txtCracha"},
        {"no locality",
         defaultParametros(),
         "111",
         "5",
         false,
         {},
         "Escolha alguma Localidade para ser Visitada !!!",
         Kind::Error,
         nullptr},
        {"blank badge",
         defaultParametros(),
         "111",
         " ",
         true,
         {},
         "' ' is not a valid integer value",
         Kind::StandardError,
         "txtNome"},
        {"letters in badge",
         defaultParametros(),
         "111",
         "A1",
         true,
         {},
         "'A1' is not a valid integer value",
         Kind::StandardError,
         "txtNome"},
        {"empty badge allowed, then not a number",
         liberaNao,
         "111",
         "",
         true,
         {},
         "'' is not a valid integer value",
         Kind::StandardError,
         "txtNome"},
        {"half-typed integration date",
         defaultParametros(),
         "111",
         "5",
         true,
         "12/__/____",
         {},
         Kind::StandardError,
         "txtNome"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own desk and closes it at the end of the loop.
        openDesk(c.parametros);
        edit("txtNome")->setFocus(); // the document field's exit runs its lookup before the fixture is typed
        edit("txtDocto")->setText(c.docto);
        edit("txtNome")->setText(QStringLiteral("FULANO"));
        edit("txtCracha")->setText(c.cracha);
        // Without a date the field keeps its own value, the 2020-12-31 seen in the first test.
        if (!c.date.isEmpty())
            get<MaskedDateEdit>("mskVectoIntegracao")->setMaskedText(c.date);
        // Key 2 picks a locality; without it no locality is chosen.
        if (c.locality)
            get<DBLookupComboBox>("DBLookupComboBox_Localidades")->setKeyValue(2);
        messages.clear();

        click("btnGravar");

        // Exactly one message: the save stops at the first failed check.
        ASSERT_EQ(messages.shown().size(), 1u);
        EXPECT_EQ(messages.shown()[0].kind, c.kind);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(messages.shown()[0].text, c.message);
        }
        auto* list = get<DBLookupComboBox>("DBLookupComboBox_Localidades");
        if (c.focus) {
            EXPECT_EQ(focused(), edit(c.focus));
        } else {
            // A missing locality opens the list instead of moving focus; it is closed so the popup
            // does not stay up.
            EXPECT_TRUE(list->view()->isVisible());
            list->hidePopup();
        }
        // Remove gives the document in the form it would be stored under; nothing exists there.
        EXPECT_FALSE(findVisitor(TFormPrincipal::Remove(c.docto)));
        EXPECT_EQ(countOpenBadges(), 0);
        EXPECT_EQ(edit("txtNome")->text(), "FULANO"); // the fields keep their contents
        // Called by hand so the next openDesk starts without a desk; the framework still calls
        // TearDown once more after the test.
        TearDown();
    }
}

TEST_F(SaveVisitTest, UniqueBadgeIsRefusedWhileOpenAnywhereAndAcceptedOnceClosed)
{
    openDesk();
    // Another visitor, "999", holds badge 7 open.
    storeVisitor({QStringLiteral("999"), QStringLiteral("OUTRO"), {}, 0, {}});
    // Three days old and at another gatehouse, so the refusal depends on neither date nor
    // gatehouse.
    addVisit(QStringLiteral("999"), 7, QStringLiteral("ABERTO"), QStringLiteral("CURRENT_DATE - 3"),
             QStringLiteral("PORTARIA SUL"));
    typeNewVisit(QStringLiteral("555"), QStringLiteral("7"));

    click("btnGravar");
    // Refused before anything is written.
    EXPECT_EQ(messages.texts(), QStringList{"ATENÇÃO - Número de Crachá já cadastrado.!!!"});
    EXPECT_FALSE(findVisitor(QStringLiteral("555")));

    // The other visit is closed in the database directly; the typed fields are still there, so the
    // second click saves without retyping.
    s_db->exec(QStringLiteral("UPDATE VISITAS SET SITUACAO_CRACHA = 'FECHADO' WHERE CPF = '999'"));
    messages.clear();
    click("btnGravar");
    EXPECT_EQ(messages.texts(), QStringList{"Visita Registrado com Sucesso !!!"});
    EXPECT_EQ(visitsOf(QStringLiteral("555")), 1);
}

TEST_F(SaveVisitTest, WithoutUniqueBadgeTheBadgeTestIsSkippedAndTheVisitSaved)
{
    // Any value but "SIM" skips the test; the visit is still saved rather than nothing happening.
    openDesk(QStringLiteral("NomePortaria=P\nLiberaSaida=1\nCrachaUnico=sim\n"));
    storeVisitor({QStringLiteral("999"), QStringLiteral("OUTRO"), {}, 0, {}});
    // The same open badge at the same gatehouse today, which under "SIM" would be refused.
    addVisit(QStringLiteral("999"), 7, QStringLiteral("ABERTO"), QStringLiteral("CURRENT_DATE"),
             QStringLiteral("P"));
    typeNewVisit(QStringLiteral("555"), QStringLiteral("7"));

    click("btnGravar");
    EXPECT_EQ(messages.texts(), QStringList{"Visita Registrado com Sucesso !!!"});
    EXPECT_EQ(visitsOf(QStringLiteral("555")), 1);
}

TEST_F(SaveVisitTest, CapturedBitmapIsStoredAsQuality90JpegOfItsSize)
{
    openDesk();
    typeNewVisit(QStringLiteral("777"), QStringLiteral("3"));
    const QImage frame = testPicture(640, 480);
    // Stands in the photo box as a captured frame.
    get<PhotoBox>("imgFotoCapturada")->setBitmap(frame);

    click("btnGravar");
    ASSERT_EQ(messages.texts(), QStringList{"Visita Registrado com Sucesso !!!"});
    ASSERT_TRUE(findVisitor(QStringLiteral("777")));
    const QByteArray stored = DM->qryLocaliza.field("FOTO").asBytes();
    EXPECT_EQ(Jpeg::decode(stored).size(), QSize(640, 480));
    // The stored bytes equal a quality-90 encode and differ from a quality-75 one, which pins the
    // quality used.
    EXPECT_EQ(stored, Jpeg::encode(frame, 90));
    EXPECT_NE(stored, Jpeg::encode(frame, 75));
    // Bytes 6 to 9 hold the JFIF identifier of the APP0 segment.
    EXPECT_EQ(stored.mid(6, 4), "JFIF");
    EXPECT_TRUE(stored.contains(QByteArray("\xFF\xC0", 2))) << "baseline frame header";
}

TEST_F(SaveVisitTest, JpegLoadedFromFileIsStoredByteForByte)
{
    openDesk();
    typeNewVisit(QStringLiteral("778"), QStringLiteral("4"));
    // A progressive file from another encoder: a re-encode could not give the same bytes.
    const QString path = m_folder.filePath(QStringLiteral("foto.JPEG"));
    {
        // Upper-case extension, quality 55 and progressive scans, none of which a re-encode at the
        // desk's settings would give.
        QImageWriter writer(path, "jpeg");
        writer.setQuality(55);
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(testPicture(200, 150)));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read before loading so the comparison is against the file's own bytes.
    const QByteArray original = file.readAll();
    get<PhotoBox>("imgFotoCapturada")->loadFromFile(path);

    click("btnGravar");
    ASSERT_TRUE(findVisitor(QStringLiteral("778")));
    EXPECT_EQ(DM->qryLocaliza.field("FOTO").asBytes(), original);
}

TEST_F(SaveVisitTest, MissingPlaceholderFailsTheSaveWithTheFileError)
{
    openDesk();
    typeNewVisit(QStringLiteral("779"), QStringLiteral("5"));
    // Without the placeholder, a save that has no photo cannot read one.
    QFile::remove(m_folder.filePath(QStringLiteral("SemFoto.jpg")));

    click("btnGravar");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Kind::StandardError);
    // The error names the missing file, and the visitor is not written, so the placeholder is read
    // before any write.
    EXPECT_TRUE(messages.shown()[0].text.contains("SemFoto.jpg")) << messages.shown()[0].text.toStdString();
    EXPECT_FALSE(findVisitor(QStringLiteral("779")));
}

TEST_F(SaveVisitTest, FailingVisitWriteLeavesTheVisitorWrittenAndTheWindowFilled)
{
    // A gatehouse name too long for the visit's column makes only the third call fail.
    openDesk(QStringLiteral(
        "NomePortaria=PORTARIA CENTRAL DO BLOCO ADMINISTRATIVO\nLiberaSaida=1\nCrachaUnico=SIM\n"));
    typeNewVisit(QStringLiteral("780"), QStringLiteral("6"));

    click("btnGravar");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Kind::StandardError);
    // The visitor row from the earlier call stays even though the visit failed: the calls are not
    // undone together.
    EXPECT_TRUE(findVisitor(QStringLiteral("780")));
    EXPECT_EQ(visitsOf(QStringLiteral("780")), 0);
    // A failed save clears nothing, unlike the registration path.
    EXPECT_EQ(edit("txtDocto")->text(), "780");
    EXPECT_EQ(edit("txtNome")->text(), "MARIA DA SILVA");
    EXPECT_EQ(edit("txtCracha")->text(), "6");
    // The photo box is not emptied either.
    EXPECT_FALSE(get<PhotoBox>("imgFotoCapturada")->isEmpty());
}

} // namespace
