#pragma once

#include <QLocale>
#include <QString>

class SpeechEngine;
class TJobProp;

/**
 * The settings of a data folder that has no settings file yet: speech on
 * with the first voice made for the telephone, and messages that make a call
 * understood without any setting up. The ready message asks for 1, the main
 * message is the job's own text followed by how to stop the calls (9 then #),
 * and the stopped message says that the calls stop. Their texts are the
 * registered texts 1 to 3, so the settings dialog shows and edits them.
 *
 * The texts are in the program's language (Languages::current()), which
 * follows --lang, the settings and the locale.
 */
namespace FirstRunSettings {

/** The language of the messages, the program's: "ja" or "en". */
QString messageLanguage();

/**
 * Puts these settings into `config`; its other settings stay as they are.
 * The voice is the first telephone voice of `speech` that speaks the
 * messages' language, of the region of `locale` where the locale speaks that
 * language, else of the language's usual region (en-US), else of any region
 * — for C, POSIX and unset locales too; else the Japanese voice;
 * else the first telephone voice; none when it has none (speech is switched
 * on all the same: a call then says what is missing).
 */
void apply(TJobProp &config, const SpeechEngine &speech, const QLocale &locale = QLocale::system());

/**
 * What apply() chose, for the log: "speech on with the voice English (Great
 * Britain) (en-gb) and the first messages in en" — the voice with the
 * language it speaks, beside the messages' language, so that a mismatch shows.
 */
QString describe(const TJobProp &config, const SpeechEngine &speech);

} // namespace FirstRunSettings
