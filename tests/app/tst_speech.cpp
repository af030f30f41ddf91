// Speech: the voice the settings pick, the rate, the lazy start that is
// tried once, the failures of the kit, the silent engine, and Qt's own
// text-to-speech on this machine.
#include "app/speech.h"
#include "app/vlm-model.h"
#include "appfixture.h"
#include "db/app-settings.h"

#include <QtTest>

namespace {

// A kit with a fixed voice list; records what the model asks of it.
class FakeKit : public SpeechKit {
public:
    FakeKit() { setSpeechKit(this); }
    ~FakeKit() override { setSpeechKit(nullptr); }

    QStringList names;
    bool throwOnVoices = false;
    bool throwOnCreate = false;
    QString tellError;

    int voiceCalls = 0;
    QString engineVoice; // the voice of the last engine made
    int rate = 100;      // 100: never set
    QStringList told;

    QList<SpeechVoice> voices() override
    {
        ++voiceCalls;
        if (throwOnVoices)
            throw SpeechError(QStringLiteral("no voices"));
        QList<SpeechVoice> out;
        for (int i = 0; i < names.size(); ++i)
            out.append({QString::number(i), names.at(i)});
        return out;
    }

    SpeechEngine* createEngine(const SpeechVoice& voice) override;
};

class FakeEngine : public SpeechEngine {
public:
    FakeEngine(FakeKit& kit, const QString& name) : m_kit(kit), m_name(name) {}
    QString voiceName() const override { return m_name; }
    void setRate(int rate) override { m_kit.rate = rate; }
    void tell(const QString& text) override
    {
        if (!m_kit.tellError.isEmpty())
            throw SpeechError(m_kit.tellError);
        m_kit.told << text;
    }

private:
    FakeKit& m_kit;
    QString m_name;
};

SpeechEngine* FakeKit::createEngine(const SpeechVoice& voice)
{
    if (throwOnCreate)
        throw SpeechError(QStringLiteral("engine failed"));
    engineVoice = voice.name;
    rate = 100;
    return new FakeEngine(*this, voice.name);
}

} // namespace

class TstSpeech : public QObject {
    Q_OBJECT

private slots:
    void voiceAndRate_data();
    void voiceAndRate();
    void startIsTriedOnceUntilReinit();
    void textsAreTrimmedAndBlankOnesDropped();
    void kitFailures();
    void noVoicesGiveSilentEngine();
    void qtSpeechOnThisMachine();
};

void TstSpeech::voiceAndRate_data()
{
    QTest::addColumn<QStringList>("voices");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("chosen"); // empty: no engine
    QTest::addColumn<int>("rateSet");    // 100: the kit's default kept

    const QStringList annas{"Anna (de)", "Bob", "Anna (en)", "Susanna"};
    // "Susanna" holds "anna" only in lower case: the filter is case-sensitive.
    QTest::newRow("last match wins") << annas << "Anna" << 0 << "Anna (en)" << 0;
    QTest::newRow("lower case only") << QStringList{"susanna", "Bob"} << "Anna" << 0 << "" << 100;
    QTest::newRow("other filter") << annas << "Bob" << 3 << "Bob" << 3;
    QTest::newRow("rate -9") << annas << "Anna" << -9 << "Anna (en)" << -9;
    QTest::newRow("rate 9") << annas << "Anna" << 9 << "Anna (en)" << 9;
    QTest::newRow("rate 12 ignored") << annas << "Anna" << 12 << "Anna (en)" << 100;
    QTest::newRow("rate -10 ignored") << annas << "Anna" << -10 << "Anna (en)" << 100;
}

void TstSpeech::voiceAndRate()
{
    QFETCH(QStringList, voices);
    QFETCH(QString, filter);
    QFETCH(int, rate);
    QFETCH(QString, chosen);
    QFETCH(int, rateSet);

    vlmtest::TempDataRoot root;
    AppSettings::setVoiceFilter(filter);
    AppSettings::setVoiceRate(rate);
    FakeKit kit;
    kit.names = voices;
    VlmModel m;
    QCOMPARE(m.speechAvailable(), !chosen.isEmpty());
    if (chosen.isEmpty()) {
        QVERIFY(!m.speech());
        return;
    }
    QCOMPARE(m.speech()->voiceName(), chosen);
    QCOMPARE(kit.rate, rateSet);
    m.speak(QStringLiteral("Guten Tag"));
    QCOMPARE(kit.told, QStringList({"Guten Tag"}));
}

void TstSpeech::startIsTriedOnceUntilReinit()
{
    vlmtest::TempDataRoot root;
    AppSettings::setVoiceFilter(QStringLiteral("Anna"));
    FakeKit kit;
    kit.names = QStringList{"Bob", "Carl"};
    VlmModel m;

    // Nothing matches: no engine, and the voices are not asked again.
    QVERIFY(!speech_available());
    m.speak(QStringLiteral("hello"));
    QVERIFY(!m.speechAvailable());
    QCOMPARE(kit.voiceCalls, 1);
    QVERIFY(kit.told.isEmpty());

    // After the filter changed, a new start finds the voice.
    AppSettings::setVoiceFilter(QStringLiteral("Carl"));
    reinit_speech();
    QCOMPARE(kit.voiceCalls, 2);
    QVERIFY(m.speechAvailable());
    QCOMPARE(m.speech()->voiceName(), QStringLiteral("Carl"));
    speak_text(QStringLiteral("hello"));
    QCOMPARE(kit.told, QStringList({"hello"}));
    QCOMPARE(kit.voiceCalls, 2);

    // A new start replaces the engine; one that fails leaves none.
    kit.throwOnCreate = true;
    reinit_speech();
    QVERIFY(!m.speech());
}

void TstSpeech::textsAreTrimmedAndBlankOnesDropped()
{
    vlmtest::TempDataRoot root;
    AppSettings::setVoiceFilter(QStringLiteral("Anna"));
    FakeKit kit;
    kit.names = QStringList{"Anna"};
    VlmModel m;
    m.speak(QStringLiteral(" \t\n "));
    m.speak(QString());
    QVERIFY(kit.told.isEmpty());
    m.speak(QStringLiteral("  two words \n"));
    m.speak(QStringLiteral("next"));
    QCOMPARE(kit.told, QStringList({"two words", "next"}));
}

void TstSpeech::kitFailures()
{
    vlmtest::TempDataRoot root;
    AppSettings::setVoiceFilter(QStringLiteral("Anna"));
    FakeKit kit;
    kit.names = QStringList{"Anna"};
    VlmModel m;
    vlmtest::MessageCapture capture;

    kit.throwOnVoices = true;
    QVERIFY(!m.speechAvailable());
    QCOMPARE(capture.errors().size(), 1);
    QVERIFY(capture.errors().at(0).startsWith(QLatin1String("[error]vlmmodel:")));
    QVERIFY(capture.errors().at(0).endsWith(QLatin1String(":caught exception")));

    capture.clear();
    kit.throwOnVoices = false;
    kit.throwOnCreate = true;
    m.initSpeech();
    QVERIFY(!m.speech());
    QCOMPARE(capture.count(QStringLiteral(":caught exception")), 1);

    // Speaking fails: one line with the kit's text, and speech goes on.
    capture.clear();
    kit.throwOnCreate = false;
    m.initSpeech();
    QVERIFY(m.speech());
    kit.tellError = QStringLiteral("device busy");
    m.speak(QStringLiteral("one"));
    QCOMPARE(capture.errors().size(), 1);
    QVERIFY(capture.errors().at(0).endsWith(QLatin1String(":speech exception:device busy")));
    kit.tellError.clear();
    m.speak(QStringLiteral("two"));
    QCOMPARE(kit.told, QStringList({"two"}));
}

void TstSpeech::noVoicesGiveSilentEngine()
{
    vlmtest::TempDataRoot root;
    FakeKit kit;
    VlmModel m;
    vlmtest::MessageCapture capture;
    QVERIFY(m.speechAvailable());
    QVERIFY(dynamic_cast<SilentSpeechEngine*>(m.speech()));
    m.speak(QStringLiteral("  read me  "));
    QVERIFY(capture.contains(QStringLiteral("speech (silent): \"read me\"")));
    QCOMPARE(capture.errors(), QStringList());
}

void TstSpeech::qtSpeechOnThisMachine()
{
    vlmtest::TempDataRoot root;
    setSpeechKit(nullptr);
    const QList<SpeechVoice> voices = speechKit().voices();
    // tools/deps.sh installs the flite plugin, which needs no daemon.
    QVERIFY2(!voices.isEmpty(), "no voice from Qt's text-to-speech plugins");
    for (const SpeechVoice& v : voices) {
        QVERIFY(!v.name.isEmpty());
        QVERIFY(!v.id.isEmpty());
    }

    // The filter picks the last voice whose name holds it.
    const QString filter = voices.first().name;
    QString expected;
    for (const SpeechVoice& v : voices)
        if (v.name.contains(filter))
            expected = v.name;
    AppSettings::setVoiceFilter(filter);
    AppSettings::setVoiceRate(-3);
    VlmModel m;
    QVERIFY(m.speechAvailable());
    QVERIFY(!dynamic_cast<SilentSpeechEngine*>(m.speech()));
    QCOMPARE(m.speech()->voiceName(), expected);

    // The engine takes the text and starts speaking (state 1); without an
    // audio device it then reports an error or goes back to ready (0), and
    // the program goes on.
    vlmtest::MessageCapture capture;
    m.speak(QStringLiteral("velmora"));
    const QString state = QStringLiteral("speech state \"%1\" ").arg(expected);
    VLM_TRY_VERIFY(capture.contains(state + QLatin1Char('1')) || capture.contains(QStringLiteral("speech exception")));
    VLM_TRY_VERIFY(capture.contains(state + QLatin1Char('0')) || capture.contains(QStringLiteral("speech exception")));
    // A filter no voice holds: no engine, and speaking does nothing.
    AppSettings::setVoiceFilter(QStringLiteral("no voice is called like this"));
    reinit_speech();
    QVERIFY(!m.speech());
    m.speak(QStringLiteral("nothing"));
}

QTEST_MAIN(TstSpeech)
#include "tst_speech.moc"
