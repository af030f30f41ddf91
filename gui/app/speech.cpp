// Qt's text-to-speech behind the speech kit: every voice of every engine
// plugin that starts, and an engine object per chosen voice.
#include "app/speech.h"

#include "frame/diag.h"

#include <QLocale>
#include <QPointer>
#include <QTextToSpeech>
#include <QVoice>

#include <memory>

#define VLM_UNIT "speech"

void SilentSpeechEngine::tell(const QString& text)
{
    qCDebug(vlmLog) << "speech (silent):" << text;
}

namespace {

// A voice id: plugin name, locale and voice name, separated by a character
// no name holds.
constexpr QChar kIdSeparator(0x1f);

// The three parts are what createEngine() splits the id back into: plugin "p", locale "de_DE" and
// voice "Anna" are joined in that order, and the same voice name under two locales still gives two
// ids.
QString voiceId(const QString& plugin, const QLocale& locale, const QString& name)
{
    return plugin + kIdSeparator + locale.name() + kIdSeparator + name;
}

// An engine plugin whose back end did not start (speech-dispatcher without
// its daemon) cannot speak; its voices are not offered.
std::unique_ptr<QTextToSpeech> startPlugin(const QString& plugin)
{
    // The back end starts with the object, so its state can be checked straight after
    // construction. Null tells voices() to skip the plugin and createEngine() to throw.
    auto tts = std::make_unique<QTextToSpeech>(plugin);
    if (tts->state() == QTextToSpeech::BackendError)
        return nullptr;
    return tts;
}

class QtSpeechEngine : public SpeechEngine {
public:
    QtSpeechEngine(std::unique_ptr<QTextToSpeech> tts, const QString& name) : m_tts(std::move(tts)), m_name(name)
    {
        QTextToSpeech* t = m_tts.get();
        // The sender is also the context object and the lambda holds its own copy of the name, so
        // the connection ends with the QTextToSpeech and never reaches back into this engine.
        QObject::connect(t, &QTextToSpeech::stateChanged, t, [name](QTextToSpeech::State state) {
            if (state == QTextToSpeech::BackendError) {
                // An error that arrives by signal has no caller of tell() to throw to, so it is
                // reported here.
                VLM_FAIL(QStringLiteral("speech exception: the speech engine of voice '%1' failed").arg(name));
                return;
            }
            qCDebug(vlmLog) << "speech state" << name << int(state);
        });
    }

    QString voiceName() const override { return m_name; }
    // The kit's scale is -1 to 1.
    void setRate(int rate) override { m_tts->setRate(qBound(-9, rate, 9) / 10.0); }
    void tell(const QString& text) override
    {
        // Only an error already known stops the call; one that arises after say() comes through
        // stateChanged.
        if (m_tts->state() == QTextToSpeech::BackendError)
            throw SpeechError(QStringLiteral("the speech engine of voice '%1' is not available").arg(m_name));
        m_tts->say(text);
    }

private:
    std::unique_ptr<QTextToSpeech> m_tts;
    QString m_name;
};

class QtSpeechKit : public SpeechKit {
public:
    QList<SpeechVoice> voices() override
    {
        QList<SpeechVoice> out;
        for (const QString& plugin : QTextToSpeech::availableEngines()) {
            // This object serves the listing alone and is destroyed at the end of the round.
            std::unique_ptr<QTextToSpeech> tts = startPlugin(plugin);
            if (!tts)
                continue;
            for (const QLocale& locale : tts->availableLocales()) {
                // availableVoices() answers for the current locale, so the locale is set before
                // each query.
                tts->setLocale(locale);
                for (const QVoice& v : tts->availableVoices())
                    out.append({voiceId(plugin, locale, v.name()), v.name()});
            }
        }
        return out;
    }

    SpeechEngine* createEngine(const SpeechVoice& voice) override
    {
        const QStringList parts = voice.id.split(kIdSeparator);
        // An id that does not split into exactly three parts was not built by voiceId().
        if (parts.size() != 3)
            throw SpeechError(QStringLiteral("unknown voice id"));
        std::unique_ptr<QTextToSpeech> tts = startPlugin(parts.at(0));
        if (!tts)
            throw SpeechError(QStringLiteral("speech plugin '%1' failed to start").arg(parts.at(0)));
        // Again the locale comes first, or the wanted voice might not be in the list searched
        // below.
        tts->setLocale(QLocale(parts.at(1)));
        for (const QVoice& v : tts->availableVoices()) {
            if (v.name() == parts.at(2)) {
                tts->setVoice(v);
                // The caller owns the engine. On the throwing paths the unique_ptr still holds the
                // speech object and frees it.
                return new QtSpeechEngine(std::move(tts), voice.name);
            }
        }
        throw SpeechError(QStringLiteral("voice '%1' not found").arg(voice.name));
    }
};

SpeechKit* g_kit = nullptr;

} // namespace

SpeechKit& speechKit()
{
    // Built on the first call and kept until exit, even while another kit is registered.
    static QtSpeechKit qtKit;
    return g_kit ? *g_kit : qtKit;
}

void setSpeechKit(SpeechKit* kit)
{
    // Engines already made by the Qt kit keep working, since they hold no reference to it.
    g_kit = kit;
}
