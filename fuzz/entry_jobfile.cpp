#include "entries.h"
#include "jobitems.h"

#include "datetime.h"
#include "error.h"
#include "jobfile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace {

// Every text a failed read may give; anything else would leave the user guessing.
bool isReadErrorText(const QString &text)
{
    static const QStringList known = {
        QStringLiteral("ストリームからの読み込みエラー"),
        QStringLiteral("不正なストリーム フォーマット"),
        QStringLiteral("プロパティが存在しません"),
        QStringLiteral("プロパティは書き込み禁止です"),
        QStringLiteral("不正なプロパティの値です"),
    };
    return known.contains(text) || text.startsWith(QStringLiteral("リストのインデックスが範囲を超えています ("));
}

QString readInto(const QByteArray &bytes, TJob &outbox, TJob &sent)
{
    try {
        JobFile::Deserialize(bytes, outbox, sent);
    } catch (const QuorlinError &e) {
        return e.message();
    }
    return {};
}

// The same bytes read from a file, a few bytes of it at a time.
QString readFromFile(const QByteArray &bytes, TJob &outbox, TJob &sent, QString &problem)
{
    static const QString path = QDir::temp().filePath(QStringLiteral("quorlin-fuzz-%1.job").arg(::getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        problem = QStringLiteral("cannot write %1").arg(path);
        return {};
    }
    file.close();
    // An odd window size makes every value straddle window edges somewhere.
    JobFile::setReadWindowSize(7);
    QString error;
    try {
        JobFile::Read(outbox, sent, path);
    } catch (const QuorlinError &e) {
        error = e.message();
    }
    JobFile::setReadWindowSize(0);
    return error;
}

} // namespace

namespace FuzzEntry {

QString jobFile(QByteArrayView data)
{
    // Items that a record leaves without a comment take the text of "now": one moment for every read.
    const ClockFreeze freeze;
    const QByteArray bytes = data.toByteArray();

    TJobProp prop;
    TJob outbox(&prop), sent(&prop);
    const QString error = readInto(bytes, outbox, sent);
    if (!error.isEmpty() && !isReadErrorText(error))
        return QStringLiteral("read failed with an unknown text: %1").arg(error);

    // The program reads its job file from disk through a window; it must agree with the read from memory.
    TJob fileOutbox(&prop), fileSent(&prop);
    QString problem;
    const QString fileError = readFromFile(bytes, fileOutbox, fileSent, problem);
    if (!problem.isEmpty())
        return problem;
    if (fileError != error)
        return QStringLiteral("read from a file failed with \"%1\", from memory with \"%2\"").arg(fileError, error);
    if (const QString d = differences(outbox, fileOutbox) + differences(sent, fileSent); !d.isEmpty())
        return QStringLiteral("read from a file differs from the read from memory: ") + d;

    // What a read left in the lists, whole or in part, is shown and saved like any job.
    showEveryJob(outbox);
    showEveryJob(sent);
    if (!error.isEmpty()) {
        (void)JobFile::Serialize(outbox, sent);
        return {};
    }
    asReadBack(outbox);
    asReadBack(sent);
    const QByteArray written = JobFile::Serialize(outbox, sent);

    TJob outbox2(&prop), sent2(&prop);
    if (const QString again = readInto(written, outbox2, sent2); !again.isEmpty())
        return QStringLiteral("what was written does not read back: %1").arg(again);
    if (const QString d = differences(outbox, outbox2) + differences(sent, sent2); !d.isEmpty())
        return QStringLiteral("written and read back, the lists differ: ") + d;
    if (JobFile::Serialize(outbox2, sent2) != written)
        return QStringLiteral("written twice, the bytes differ");
    return {};
}

} // namespace FuzzEntry
