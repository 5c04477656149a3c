// Message playback: WAV files through the line device, texts through the
// speech engine, line by line, stopped between and during lines by Interrupted.
#include "callengine.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
const char *const TextPlaying = QT_TRANSLATE_NOOP("CallEngine", "'%1'を再生しています");
const char *const TextWaveMissing = QT_TRANSLATE_NOOP("CallEngine", "音声ファイル'%1'が見つかりません");

const QString SpeechMessageMarker = QStringLiteral("$0");

// Lines of a message text: a line ends at CR, LF or CR LF; a break at the very
// end adds no empty line.
QStringList messageLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
} // namespace

bool CallEngine::PlayMessages(const QStringList &lines)
{
    m_interrupted = false;
    // A copy: lines added while the list plays are not played, and commands
    // running inside the waits may edit the item's lists.
    const QStringList list = lines;
    for (const QString &line : list) {
        while (m_device.PlaybackState() != psIdle)
            waitForEvents();
        if (m_interrupted)
            break;
        if (!line.isEmpty() && QFileInfo(line).isFile()) {
            LogCall(CallEngine::tr(TextPlaying).arg(line));
            m_device.PlayWave(line);
            ++m_playCount;
            WaitWave();
        } else if (NamesWaveFile(line)) {
            // A file name read aloud helps nobody: the operator learns of it from the log.
            LogCall(CallEngine::tr(TextWaveMissing).arg(line));
        } else if (m_ctx.Config.UseSAPI) {
            const QString text = ExpandPlaceholders(line);
            if (!text.isEmpty()) {
                LogCall(CallEngine::tr(TextPlaying).arg(text));
                m_speech.Speak(text);
                ++m_playCount;
                WaitSpeech();
            }
        }
        if (m_interrupted)
            break;
    }
    return true;
}

bool CallEngine::PlayMessageText(const QString &text)
{
    return PlayMessages(messageLines(text));
}

bool CallEngine::NamesWaveFile(const QString &line)
{
    const QString t = line.trimmed();
    return t.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) || t.startsWith(u'/') || t.startsWith(QLatin1String("./"))
        || t.startsWith(QLatin1String("../")) || t.startsWith(QLatin1String("~/"));
}

QString CallEngine::ExpandPlaceholders(const QString &line) const
{
    QString text = line;
    text.replace(SpeechMessageMarker, m_ctx.CurrentItem ? m_ctx.CurrentItem->SpeechText() : QString());
    // Each step works on the result of the one before, so "$1" is replaced
    // before "$10" and markers brought in by earlier steps are replaced too.
    const QStringList &registered = m_ctx.Config.WaveMessages.RegistedMessage;
    for (qsizetype k = 1; k <= registered.size(); ++k)
        text.replace(u'$' + QString::number(k), registered.at(k - 1));
    return text;
}

void CallEngine::StopPlayback()
{
    m_speech.StopSpeaking();
    m_device.StopWave();
}

void CallEngine::WaitWave()
{
    // The device reports psIdle once it has handled the end or the stop, so
    // the wait always ends through the device.
    while (m_device.PlaybackState() == psPlaying) {
        if (m_interrupted) {
            m_device.StopWave();
            if (m_device.PlaybackState() != psPlaying)
                break;
        }
        waitForEvents();
    }
}

void CallEngine::WaitSpeech()
{
    while (m_speech.Speaking()) {
        if (m_interrupted) {
            m_speech.StopSpeaking();
            if (!m_speech.Speaking())
                break;
        }
        waitForEvents();
    }
}
