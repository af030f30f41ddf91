/*
 * Routes speech requests to the registered implementation, or to a plain base-class object that
 * offers no voices and only writes debug lines.
 */
#include "frame/speech-services.h"

#include "frame/diag.h"

namespace dbp {

namespace {
SpeechServices g_none;
SpeechServices* g_services = nullptr;
} // namespace

QStringList SpeechServices::voiceNames()
{
    return QStringList();
}

void SpeechServices::reinitSpeech()
{
    qCDebug(vlmLog, "speech engine not available");
}

void SpeechServices::speakText(const QString& text)
{
    qCDebug(vlmLog, "speech (none): %s", qUtf8Printable(text));
}

void setSpeechServices(SpeechServices* services)
{
    g_services = services;
}

SpeechServices& speechServices()
{
    // Chosen at each call, so a reference kept earlier misses a later registration.
    return g_services ? *g_services : g_none;
}

} // namespace dbp
