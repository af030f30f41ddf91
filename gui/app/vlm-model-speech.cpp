// Speech of the GUI model: one engine for the voice the settings pick, made
// on the first request and again on demand.
#include "app/speech.h"
#include "app/vlm-model.h"

#include "db/app-settings.h"
#include "frame/diag.h"

#define VLM_UNIT "vlmmodel"

void VlmModel::initSpeech()
{
    try {
        m_speech.reset();
        const QList<SpeechVoice> voices = speechKit().voices();
        if (voices.isEmpty()) {
            qCDebug(vlmLog) << "no speech voice installed: texts go to the run log";
            m_speech = std::make_unique<SilentSpeechEngine>();
            return;
        }
        // The last voice whose name holds the filter (case-sensitive; an
        // empty filter takes every voice).
        const QString filter = AppSettings::voiceFilter();
        const SpeechVoice* chosen = nullptr;
        for (const SpeechVoice& v : voices)
            if (v.name.contains(filter, Qt::CaseSensitive))
                chosen = &v;
        if (!chosen) {
            qCDebug(vlmLog) << "no speech voice matches" << filter;
            return;
        }
        m_speech.reset(speechKit().createEngine(*chosen));
        const int rate = AppSettings::voiceRate();
        if (m_speech && rate >= -9 && rate <= 9)
            m_speech->setRate(rate);
    } catch (...) {
        VLM_FAIL(QStringLiteral("caught exception"));
    }
}

bool VlmModel::speechAvailable()
{
    if (!m_speechTried) {
        m_speechTried = true;
        if (!m_speech)
            initSpeech();
    }
    return m_speech != nullptr;
}

void VlmModel::speak(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !speechAvailable())
        return;
    try {
        m_speech->tell(t);
    } catch (const SpeechError& e) {
        VLM_FAIL(QStringLiteral("speech exception:") + e.message());
    } catch (...) {
        // Any other failure of the kit leaves the program as it was.
    }
}

void reinit_speech()
{
    if (VlmModel* model = mainModel())
        model->initSpeech();
}

bool speech_available()
{
    VlmModel* model = mainModel();
    return model && model->speechAvailable();
}

void speak_text(const QString& text)
{
    if (VlmModel* model = mainModel())
        model->speak(text);
}
