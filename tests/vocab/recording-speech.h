#pragma once
// A speech kit that records what is spoken instead of speaking (for the
// vocabulary editor tests and the journeys).

#include "app/speech.h"

#include <QStringList>

namespace voc {

// Records every text spoken; without a voice, none matches the filter.
class RecordingKit : public SpeechKit {
public:
    explicit RecordingKit(bool withVoice = true) : m_withVoice(withVoice) { setSpeechKit(this); }
    ~RecordingKit() override { setSpeechKit(nullptr); }

    QList<SpeechVoice> voices() override
    {
        ++voiceCalls;
        // Without a voice the filter matches none (an empty list would give
        // the silent engine).
        return {{QStringLiteral("0"), m_withVoice ? QStringLiteral("Anna test voice") : QStringLiteral("Other")}};
    }
    SpeechEngine* createEngine(const SpeechVoice& voice) override;

    QStringList told;
    // How often the voices were listed (each listing starts the service).
    int voiceCalls = 0;

private:
    bool m_withVoice;
};

class RecordingEngine : public SpeechEngine {
public:
    RecordingEngine(RecordingKit& kit, const QString& name) : m_kit(kit), m_name(name) {}
    QString voiceName() const override { return m_name; }
    void setRate(int) override {}
    void tell(const QString& text) override { m_kit.told << text; }

private:
    RecordingKit& m_kit;
    QString m_name;
};

inline SpeechEngine* RecordingKit::createEngine(const SpeechVoice& voice)
{
    return new RecordingEngine(*this, voice.name);
}

} // namespace voc
