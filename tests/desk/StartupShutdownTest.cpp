/*
 * Checks what the desk does as it opens and closes: how the Parametros keys set the globals and
 * widgets, how the camera list is read, and what the shutdown warns about open badges.
 * CountingCameras replaces the capture platform so a test picks the camera names and counts the
 * enumerations. The table tests open and tear down one desk per case. The shutdown tests read the
 * fixture's events list, into which the test also writes each shown message, to check the order of
 * sound, message and quit.
 */
#include "tests/desk/DeskFixture.h"

#include "config/StayLimit.h"
#include "desk/FixedFiles.h"

#include <QComboBox>
#include <QPushButton>

namespace {

using Kind = RecordingMessages::Kind;

class StartupShutdownTest : public DeskFixture
{};

// Cameras by name only, counting how often the list is read.
class CountingCameras final : public CapturePlatform
{
public:
    // Each name becomes its own device on videotestsrc, so repeated names give separate entries.
    explicit CountingCameras(const QStringList& names)
    {
        for (const QString& name : names)
            m_devices.push_back(std::make_shared<GstDescribedDevice>(name, "videotestsrc", "video/x-raw"));
    }
    // An empty list answers False, which the desk takes as no camera; reads counts each call.
    CaptureResult enumerateDevices(std::vector<std::shared_ptr<CaptureDevice>>& out) override
    {
        ++reads;
        out = m_devices;
        return m_devices.empty() ? CaptureCode::False : CaptureCode::Ok;
    }
    int reads = 0;

private:
    std::vector<std::shared_ptr<CaptureDevice>> m_devices;
};

TEST_F(StartupShutdownTest, SettingsOfParametrosShapeTheDesk)
{
    const struct
    {
        const char* name;
        QString parametros;
        bool liberaSaida;
        QString crachaUnico;
        QString portaria;
        bool labelButton;
    } cases[] = {
        {"all keys",
         "NomePortaria=PORTARIA LESTE\nPortaEtiqueta=/tmp/x\nImprimeEtiqueta=SIM\nLiberaSaida=-1\n"
         "CrachaUnico=SIM\n",
         true, "SIM", "PORTARIA LESTE", true},
        {"lower-case keys and sim",
         "nomeportaria=OESTE\nimprimeetiqueta=sim\nliberasaida=false\ncrachaunico=NAO\n", false, "NAO",
         "OESTE", false},
        {"LiberaSaida alone", "LiberaSaida=TRUE\n", true, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openDesk(c.parametros);
        EXPECT_EQ(LiberaSaida, c.liberaSaida);
        EXPECT_EQ(CrachaUnico, c.crachaUnico);
        EXPECT_EQ(NomePortaria, c.portaria);
        EXPECT_EQ(get<QLabel>("lblPortaria")->text(), c.portaria);
        EXPECT_EQ(get<QToolButton>("btnEtiqueta")->isVisible(), c.labelButton);
        EXPECT_EQ(messages.shown().size(), 1u); // only the missing-camera message
        // Torn down and cleared per case so each openDesk starts fresh.
        TearDown();
        messages.clear();
    }
}

TEST_F(StartupShutdownTest, BadLiberaSaidaIsReportedAndSkipsTheRestOfTheSettings)
{
    // Both "yes" and an empty value fail as booleans.
    for (const char* value : {"yes", ""}) {
        SCOPED_TRACE(value);
        openDesk(QStringLiteral("NomePortaria=SUL\nImprimeEtiqueta=SIM\nLiberaSaida=%1\nCrachaUnico=SIM\n")
                     .arg(value));
        ASSERT_GE(messages.shown().size(), 1u);
        EXPECT_EQ(messages.shown()[0].kind, Kind::StandardError);
        EXPECT_FALSE(messages.shown()[0].text.isEmpty());
        // Even NomePortaria and ImprimeEtiqueta, which come before LiberaSaida in the text, are
        // not applied: the failure ends the whole settings step.
        EXPECT_EQ(CrachaUnico, "");
        EXPECT_EQ(get<QLabel>("lblPortaria")->text(), "Portaria"); // the design caption
        EXPECT_FALSE(get<QToolButton>("btnEtiqueta")->isVisible());
        EXPECT_TRUE(form->isVisible()); // the program goes on
        TearDown();
        messages.clear();
    }
}

TEST_F(StartupShutdownTest, NoCameraChangesTheCaptionAndSaysSoOnce)
{
    // No names, so enumerateDevices answers False.
    CountingCameras cameras({});
    openDesk(defaultParametros(), &cameras);
    EXPECT_EQ(form->windowTitle(), "Vexorin  [Não foi encontrado WebCam]");
    ASSERT_EQ(messages.texts(), QStringList{"Não há serviço de webcam ativo.\nFechando aplicação."});
    EXPECT_EQ(messages.shown()[0].kind, Kind::Error);

    // Later activations (after a modal window, say) read nothing again.
    auto other = std::make_unique<QWidget>();
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(messages.shown().size(), 1u);
    // The list was read once, at opening.
    EXPECT_EQ(cameras.reads, 1);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(StartupShutdownTest, CamerasFoundAreListedWithTheFirstChosen)
{
    CountingCameras cameras({"USB Camera", "USB Camera", "Integrated"});
    openDesk(defaultParametros(), &cameras);
    auto* list = get<QComboBox>("ComboBox1");
    // Both "USB Camera" entries are kept.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(2), "Integrated");
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_TRUE(get<QPushButton>("btnStart")->isEnabled());
    EXPECT_FALSE(get<QPushButton>("btnStop")->isEnabled());
    EXPECT_EQ(form->windowTitle(), "..::   Vexorin 6.5");
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(StartupShutdownTest, ShutdownWarnsWithSoundThenMessageOnlyForOpenBadgesAboveZero)
{
    const struct
    {
        const char* name;
        int cracha;
        const char* situacao;
        bool warns;
    } cases[] = {
        {"no visits", -1, "", false},
        {"an open badge", 12, "ABERTO", true},
        {"badge 0 open", 0, "ABERTO", false},
        {"a closed badge", 12, "FECHADO", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on a fresh fixture, set up here and torn down at the end of the loop.
        SetUp();
        CountingCameras cameras({"cam"});
        // Today's visit is never two days old.
        openDesk(defaultParametros() + QStringLiteral("LimitePermanenciaHoras=48\n"), &cameras);
        if (c.cracha >= 0) {
            storeVisitor({QStringLiteral("10"), QStringLiteral("V"), {}, 0, {}});
            addVisit(QStringLiteral("10"), c.cracha, QString::fromLatin1(c.situacao),
                     QStringLiteral("CURRENT_DATE"), QStringLiteral("P"));
        }
        // Shown messages go into events too, so their order against the sound and the quit can be
        // checked.
        messages.setOnShow(
            [this](const RecordingMessages::Shown& s) { events << QStringLiteral("message ") + s.text; });
        form->close(); // the close box: camera stop, then the shut-down
        // Unhooked so that the teardown's messages are not recorded.
        messages.setOnShow({});
        // The warning sound is Erro.wav from the fixed folder.
        const QString sound = QStringLiteral("sound ") + kFixedFolder + QStringLiteral("/Erro.wav");
        if (c.warns)
            EXPECT_EQ(events, (QStringList{sound,
                                           "message ATENÇÃO - Existem Crachás em Aberto !!!\n"
                                           "Nenhum deles está aberto há mais de 48 horas.",
                                           "quit"}));
        else
            EXPECT_EQ(events, QStringList{"quit"});
        events.clear();
        TearDown();
    }
}

TEST_F(StartupShutdownTest, ShutdownWarningSaysHowManyOpenBadgesOverstayTheLimit)
{
    const struct
    {
        const char* name;
        QString limit; // the INI line
        int oldVisits; // from 2025, beside one of today
        const char* second;
    } cases[] = {
        {"default limit, two old", "", 2, "2 deles estão abertos há mais de 12 horas."},
        {"one old", "LimitePermanenciaHoras=24\n", 1, "1 deles está aberto há mais de 24 horas."},
        {"a limit of a year", "LimitePermanenciaHoras=8784\n", 0,
         "Nenhum deles está aberto há mais de 8784 horas."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        openDesk(defaultParametros() + c.limit);
        storeVisitor({QStringLiteral("10"), QStringLiteral("V"), {}, 0, {}});
        // Old visits get badges 20, 21 and so on.
        for (int i = 0; i < c.oldVisits; ++i)
            addVisit(QStringLiteral("10"), 20 + i, QStringLiteral("ABERTO"),
                     QStringLiteral("'2025-01-0%1'").arg(i + 1), QStringLiteral("P"));
        if (c.oldVisits == 0)
            addVisit(QStringLiteral("10"), 30, QStringLiteral("ABERTO"), QStringLiteral("'2026-03-09'"),
                     QStringLiteral("P"));
        // Open since a moment ago, whatever the hour the test runs.
        stored::insertVisit(*s_db, {.cpf = QStringLiteral("10"),
                                    .cracha = 31,
                                    .hora = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
                                    .portaria = QStringLiteral("P")});
        messages.clear();
        form->close();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("ATENÇÃO - Existem Crachás em Aberto !!!\n") +
                                                QString::fromUtf8(c.second)});
        TearDown();
    }
}

TEST_F(StartupShutdownTest, BadStayLimitIsReportedAfterTheOtherSettingsAndTheDefaultStays)
{
    // 0, -5, 8785, words and a unit suffix are refused; 6 and 8784 are taken, so the hour count is
    // a bare integer up to 8784.
    for (const char* value : {"0", "doze", "12h", "8785", "-5"}) {
        SCOPED_TRACE(value);
        openDesk(defaultParametros() + QStringLiteral("LimitePermanenciaHoras=%1\n").arg(value));
        ASSERT_GE(messages.shown().size(), 1u);
        EXPECT_EQ(messages.shown()[0].kind, Kind::StandardError);
        EXPECT_TRUE(messages.shown()[0].text.contains(QStringLiteral("LimitePermanenciaHoras")))
            << messages.shown()[0].text.toStdString();
        // A refused value leaves the default in force.
        EXPECT_EQ(StayLimit::hours(), StayLimit::kDefaultHours);
        // Every other setting is in force.
        EXPECT_EQ(get<QLabel>("lblPortaria")->text(), "PORTARIA NORTE");
        EXPECT_EQ(CrachaUnico, "SIM");
        EXPECT_TRUE(LiberaSaida);
        TearDown();
        messages.clear();
    }
    // A good value is taken, and a later desk without the key is back to the default.
    openDesk(defaultParametros() + QStringLiteral("LimitePermanenciaHoras=6\n"));
    EXPECT_EQ(StayLimit::hours(), 6);
    TearDown();
    // StayLimit outlives a desk; opening one without the key sets it back to the default.
    openDesk(defaultParametros());
    EXPECT_EQ(StayLimit::hours(), StayLimit::kDefaultHours);
}

TEST_F(StartupShutdownTest, FecharRunsTheShutdownWithoutStoppingTheCameraAgain)
{
    CountingCameras cameras({"cam"});
    openDesk(defaultParametros(), &cameras);
    click("btnFechar");
    // No badge is open, so there is only the quit; no sound and no message.
    EXPECT_EQ(events, QStringList{"quit"});
    // Still one read: the button runs no camera step that reads the list again.
    EXPECT_EQ(cameras.reads, 1);
}

} // namespace
