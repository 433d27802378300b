#pragma once
// Writing a whole file so that a reader finds either the previous contents or the new ones,
// never a part: the bytes go to a temporary file beside the target, which replaces the target
// only once every byte is on disk. A failed write (full disk, no permission, a file where the
// folder belongs) leaves the previous file as it was and no temporary file behind.
//
// Built on QSaveFile, with the guard Qt 6.4 needs: QSaveFile::commit() does not notice an error
// in its own final flush, so a short write through its buffer would still replace the previous
// file with a truncated one. The file is written unbuffered and every byte count is checked.
//
// Any thread. Two writes of one path at once do not mix: each goes to its own temporary file
// and the one that commits last wins.

#include "core/Expected.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace harlune::AtomicFile {

struct WriteError {
    enum class Step {
        creatingFolder, // the target's folder is missing and could not be made
        opening,        // the temporary file could not be made, or the target is a folder
        writing,        // not every byte reached the temporary file (a full disk, for one)
        committing,     // the temporary file could not replace the target
    };

    Step step = Step::writing;
    QString path;
    // The system's own words on what went wrong; may be empty.
    QString reason;

    // One sentence for people: what could not be saved, and what to do.
    QString description() const;

    bool operator==(const WriteError&) const = default;
};

// Replaces the file at `path` with `bytes`, making its folder (and any missing parents) first.
[[nodiscard]] Expected<std::monostate, WriteError> writeFileAtomically(const QString& path,
                                                                       const QByteArray& bytes);

} // namespace harlune::AtomicFile
