#pragma once
// Reading text aloud. The GUI model asks a speech kit for its installed
// voices and makes one engine for the voice the settings pick; the engine
// speaks asynchronously. The kit is a seam: the program uses Qt's
// text-to-speech, tests register a kit of their own.
//
// When the kit lists no voice at all (no speech plugin, or none that
// starts), the model uses the silent engine, which writes each text to the
// run log instead of speaking it. GUI thread only.

#include <QList>
#include <QString>

// A failure of the kit: listing voices, making an engine or speaking.
class SpeechError {
public:
    explicit SpeechError(const QString& message) : m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// An installed voice: an id the kit understands and the name shown to the
// user (what the voice filter is matched against).
struct SpeechVoice {
    QString id;
    QString name;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // The voice the engine speaks with.
    virtual QString voiceName() const = 0;
    // Rate -9 (slowest) to 9; 0 is the kit's default.
    virtual void setRate(int rate) = 0;
    // Returns at once; a new text interrupts the one being spoken. Throws
    // SpeechError when the engine cannot speak.
    virtual void tell(const QString& text) = 0;
};

class SpeechKit {
public:
    virtual ~SpeechKit() = default;
    // The installed voices in the kit's order. May throw SpeechError.
    virtual QList<SpeechVoice> voices() = 0;
    // A new engine for the voice (owned by the caller). Throws SpeechError
    // when it cannot be made.
    virtual SpeechEngine* createEngine(const SpeechVoice& voice) = 0;
};

// Writes every text as the debug line "speech (silent):" + text.
class SilentSpeechEngine : public SpeechEngine {
public:
    QString voiceName() const override { return QStringLiteral("silent"); }
    void setRate(int rate) override { m_rate = rate; }
    void tell(const QString& text) override;
    int rate() const { return m_rate; }

private:
    int m_rate = 0;
};

// The kit in use: the registered one, else Qt's text-to-speech.
SpeechKit& speechKit();
// Registers a kit (not owned); null restores Qt's.
void setSpeechKit(SpeechKit* kit);
