#pragma once
// What the support console and the about box need of the speech engine:
// the names of the installed voices, making the engine again after the
// voice settings changed, and speaking a sentence. The GUI model owns the
// engine and registers an implementation at start-up; tests register a
// recorder. With nothing registered there are no voices and every request
// is only logged. GUI thread only.

#include <QString>
#include <QStringList>

namespace dbp {

class SpeechServices {
public:
    virtual ~SpeechServices() = default;
    // The installed voices' names in the speech kit's order.
    virtual QStringList voiceNames();
    // Makes the engine again from "voice-filter" and "voice-rate".
    virtual void reinitSpeech();
    // Speaks the text asynchronously with the current engine.
    virtual void speakText(const QString& text);
};

// Registers the services (not owned); null restores the logging default.
void setSpeechServices(SpeechServices* services);
SpeechServices& speechServices();

} // namespace dbp
