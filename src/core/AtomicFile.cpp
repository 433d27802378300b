/*
 * Saves bytes through a QSaveFile in a fixed order: make the folder, open, write, commit. The
 * first step that fails ends the call with a WriteError naming it, and description() later turns
 * that step, path and reason into a sentence. The target is not replaced before the commit.
 */
#include "core/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace harlune::AtomicFile {

namespace {

Unexpected<WriteError> failure(WriteError::Step step, const QString& path, QString reason) {
    return unexpected(WriteError{step, path, std::move(reason)});
}

} // namespace

QString WriteError::description() const {
    // Brings its own leading space and parentheses, so an empty reason leaves no gap in the
    // sentence.
    const QString because = reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason);
    switch (step) {
    case Step::creatingFolder:
        // The two-argument arg() fills both places in one pass, so a path that itself contains
        // "%2" stays as it is.
        return QStringLiteral("Could not create the folder for “%1”%2. Check that its parent "
                              "folder exists and can be written.")
            .arg(path, because);
    case Step::opening:
        return QStringLiteral("Could not open “%1” for writing%2. Check that its folder can be "
                              "written.")
            .arg(path, because);
    case Step::writing:
        return QStringLiteral("Could not write “%1”%2; the previous file was kept. Free some disk "
                              "space and try again.")
            .arg(path, because);
    case Step::committing:
        return QStringLiteral("Could not replace “%1”%2; the previous file was kept. Check that "
                              "its folder can be written.")
            .arg(path, because);
    }
    return {};
}

Expected<std::monostate, WriteError> writeFileAtomically(const QString& path,
                                                         const QByteArray& bytes) {
    // Succeeds when the folder already exists. QDir offers no error text, hence the empty reason.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return failure(WriteError::Step::creatingFolder, path, {});
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return failure(WriteError::Step::opening, path, file.errorString());
    }
    // Unbuffered, a short write shows in this count; Qt reports no error when some bytes made it.
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || file.error() != QFileDevice::NoError) {
        // Read before cancelWriting(), which sets an error of its own. Without a device error the
        // counts are the reason: 4 of 10 bytes gives "4 of 10 bytes written", and a result of -1
        // shows as 0.
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("%1 of %2 bytes written")
                                         .arg(std::max<qint64>(written, 0))
                                         .arg(bytes.size());
        file.cancelWriting();
        return failure(WriteError::Step::writing, path, reason);
    }
    if (!file.commit()) {
        return failure(WriteError::Step::committing, path, file.errorString());
    }
    return std::monostate{};
}

} // namespace harlune::AtomicFile
