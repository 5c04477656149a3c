#pragma once

// The building blocks of the job file's bytes, shared by its record reader and
// writer (jobrecords.cpp) and the file (jobfile.cpp): the value tags of a
// component stream, the properties of a job item record in the order they are
// written, and the failures as the user reads them. The 80-bit extended real
// of the date-times is JobFile::toExtended / fromExtended (jobfile.h).

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <string>

class QString;

namespace JobFileFormat {

// Texts of the failures, as the user sees them.
const char *const ReadErrorText = QT_TRANSLATE_NOOP("JobFile", "ストリームからの読み込みエラー");
const char *const FormatErrorText = QT_TRANSLATE_NOOP("JobFile", "不正なストリーム フォーマット");
const char *const NoPropertyText = QT_TRANSLATE_NOOP("JobFile", "プロパティが存在しません");
const char *const ReadOnlyText = QT_TRANSLATE_NOOP("JobFile", "プロパティは書き込み禁止です");
const char *const BadValueText = QT_TRANSLATE_NOOP("JobFile", "不正なプロパティの値です");
const char *const OpenErrorText = QT_TRANSLATE_NOOP("JobFile", "ファイル %1 は開けません");
const char *const CreateErrorText = QT_TRANSLATE_NOOP("JobFile", "ファイル %1 を作成できません");
const char *const WriteErrorText = QT_TRANSLATE_NOOP("JobFile", "ストリームへの書き込みエラー");

/** The text of a failure `source` in the program's language. */
QString failureText(const char *source);
/** Raises QuorlinError with the text of `source`. */
[[noreturn]] void fail(const char *source);

constexpr char Signature[4] = {'T', 'P', 'F', '0'};
constexpr char ClassName[] = "TJobItem";

enum Tag : uint8_t {
    vaNull = 0x00,
    vaList = 0x01,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaExtended = 0x05,
    vaString = 0x06,
    vaIdent = 0x07,
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaLString = 0x0C,
};

// The stored properties in the order in which they are written, then the
// properties that exist on the item but cannot be set from a record.
enum class Prop {
    Comment,
    NumberList,
    StartTime,
    EndTime,
    CallInterval,
    OffHookTimeOut,
    NextTime,
    CurrentNumberIndex,
    CallCount,
    Status,
    Log,
    ExitCode,
    SpeechMessage,
    SpecializeOpenning,
    OpenningInterval,
    OpenningCount,
    EnableEndingNotice,
    EndingMailAddress,
    Index,
    StoredCount,
    ID = StoredCount,
    Parent,
    Job,
    WaveMessages,
    NumberListObject,
    LogObject,
    Count
};

struct PropName
{
    const char *name;
    uint8_t length;
};

constexpr PropName propName(const char *name)
{
    return {name, uint8_t(std::char_traits<char>::length(name))};
}

constexpr PropName PropNames[int(Prop::Count)] = {
    propName("Comment"),
    propName("NumberList.Strings"),
    propName("StartTime"),
    propName("EndTime"),
    propName("CallInterval"),
    propName("OffHookTimeOut"),
    propName("NextTime"),
    propName("CurrentNumberIndex"),
    propName("CallCount"),
    propName("Status"),
    propName("Log.Strings"),
    propName("ExitCode"),
    propName("SpeechMessage"),
    propName("SpecializeOpenning"),
    propName("OpenningInterval"),
    propName("OpenningCount"),
    propName("EnableEndingNotice"),
    propName("EndingMailAddress"),
    propName("Index"),
    propName("ID"),
    propName("Parent"),
    propName("Job"),
    propName("WaveMessages"),
    propName("NumberList"),
    propName("Log"),
};

/** True when the first `n` bytes of `a` and `b` are equal, ASCII letters compared without case. */
bool equalsIgnoreAsciiCase(const char *a, const char *b, size_t n);

} // namespace JobFileFormat
