/*
 * Sizes up a list of dropped files from their file information, then reads them one by one into
 * HTML and plain text held in memory. The two passes share no state, so a file that changes in
 * between is judged again by the read. Refused files do not stop the loop; a cancel or a passed
 * total does, and throws away the texts gathered.
 */
#include "sync/dropped-texts.h"

#include "frame/diag.h"
#include "frame/text-files.h"

#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>

#define VLM_UNIT "outline-gitem"

namespace dbp {

qint64 droppedTextBytes(const QStringList& files, qint64 maxFileBytes)
{
    qint64 total = 0;
    for (const QString& path : files) {
        const QFileInfo info(path);
        // Contents are not looked at, so a file later refused as not text still counts.
        if (info.isFile() && info.size() <= maxFileBytes)
            total += info.size();
    }
    return total;
}

DroppedTexts readDroppedTexts(const QStringList& files, qint64 maxFileBytes, qint64 maxTotalBytes,
                              const std::function<bool()>& cancelled, const std::function<void(int)>& progress)
{
    DroppedTexts out;
    for (int i = 0; i < files.size(); ++i) {
        if (cancelled && cancelled()) {
            // Drops the refusals and the byte count too.
            out = DroppedTexts();
            out.end = DroppedTexts::Cancelled;
            return out;
        }
        const QString& path = files.at(i);
        TextFile file = readOutsideTextFile(path, maxFileBytes);
        if (!file.ok()) {
            if (file.status == TextFileStatus::OpenFailed)
                VLM_FAIL(QStringLiteral("failed to open text file: %1 %2").arg(path, file.openError));
            else
                qWarning().noquote() << "text file refused:" << path;
            out.refusals << textFileRefusal(file, path, maxFileBytes);
        } else {
            out.bytesRead += file.size;
            // Checked after the read: with a total of 10, files of 6 and 5 bytes end here at 11,
            // while 6 and 4 pass.
            if (out.bytesRead > maxTotalBytes) {
                // Saved first, as the reset would zero it.
                const qint64 read = out.bytesRead;
                out = DroppedTexts();
                out.end = DroppedTexts::SizeLimit;
                out.bytesRead = read;
                return out;
            }
            // The note as the note editor would store it.
            QTextDocument doc;
            QTextCursor cursor(&doc);
            // Inserted as plain text, so markup in a file stays literal characters.
            cursor.insertText(file.text);
            file.text.clear();
            // baseName() cuts at the first dot: "a.b.txt" gets the title "a".
            out.texts.push_back({path, QFileInfo(path).baseName(), doc.toHtml().trimmed(), doc.toPlainText().trimmed()});
        }
        // Refused files count as done too.
        if (progress)
            progress(i + 1);
    }
    return out;
}

QString droppedTextsTooLarge(qint64 bytes)
{
    return QStringLiteral("The dropped files hold %1 of text; one drop takes at most %2. Nothing of them was "
                          "imported.")
        .arg(byteSizeText(bytes), byteSizeText(kMaxDropTextBytes));
}

} // namespace dbp
