/*
 * Keeps typed preferences in memory as one JSON object and mirrors it to a file. Getters go
 * through valueLocked and setters through changeLocked; both load the file first, so no separate
 * opening step is needed. A change edits the object in memory and then writes all of it. The
 * Locked helpers expect the lock to be held, because the mutex is not recursive. A failed load
 * leaves the object empty and sets a flag that the next write acts on.
 */
#include "platform/JsonFilePreferencesStore.h"

#include "core/AtomicFile.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"

#include <QFile>
#include <QStandardPaths>

namespace harlune {

namespace {

const QLatin1String dataMember("data");

QString unreadablePath(const QString& filePath) {
    return filePath + QStringLiteral(".unreadable");
}

} // namespace

QString JsonFilePreferencesStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VantrelBridge/preferences.json");
}

JsonFilePreferencesStore::JsonFilePreferencesStore(QString filePath)
    : filePath_(std::move(filePath)) {}

bool JsonFilePreferencesStore::hasValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    // A missing key reads as Undefined but a stored JSON null does not, so null counts as a value
    // here.
    return !valueLocked(key).isUndefined();
}

std::optional<bool> JsonFilePreferencesStore::boolValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    // JSON true or false only: unlike the cloud's tables, a stored 1 or 0 is a number here.
    const QJsonValue value = valueLocked(key);
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<QString> JsonFilePreferencesStore::stringValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return JsonRead::asString(valueLocked(key));
}

std::optional<QByteArray> JsonFilePreferencesStore::dataValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    const QJsonValue value = valueLocked(key);
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject wrapper = value.toObject();
    const QJsonValue encoded = wrapper.value(dataMember);
    // Exactly one member, holding text, marks stored bytes: {"data": "AQI="} gives the bytes 1 and
    // 2, while an object with a further member reads as absent.
    if (wrapper.size() != 1 || !encoded.isString()) {
        return std::nullopt;
    }
    // Strict decoding turns a stray character into an absent value; the default mode would skip it
    // and return other bytes.
    auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *std::move(decoded);
}

bool JsonFilePreferencesStore::setBool(const QString& key, bool value) {
    std::lock_guard lock(mutex_);
    return changeLocked(key, value);
}

bool JsonFilePreferencesStore::setString(const QString& key, const QString& value) {
    std::lock_guard lock(mutex_);
    return changeLocked(key, value);
}

bool JsonFilePreferencesStore::setData(const QString& key, const QByteArray& value) {
    std::lock_guard lock(mutex_);
    return changeLocked(key, QJsonObject{{dataMember, QString::fromLatin1(value.toBase64())}});
}

bool JsonFilePreferencesStore::removeValue(const QString& key) {
    std::lock_guard lock(mutex_);
    return changeLocked(key, QJsonValue(QJsonValue::Undefined));
}

QJsonValue JsonFilePreferencesStore::valueLocked(const QString& key) const {
    loadLocked();
    return values_.value(key);
}

void JsonFilePreferencesStore::loadLocked() const {
    if (loaded_) {
        return;
    }
    // Set before the read, so a failed load is not tried again and later calls work on what is in
    // memory.
    loaded_ = true;
    QFile file(filePath_);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setAsideUnreadable_ = true;
        return;
    }
    const auto document = JsonRead::parseDocument(file.readAll());
    const QJsonObject* values = document ? std::get_if<QJsonObject>(&*document) : nullptr;
    if (values == nullptr) {
        setAsideUnreadable_ = true;
        return;
    }
    values_ = *values;
}

bool JsonFilePreferencesStore::changeLocked(const QString& key, const QJsonValue& value) {
    loadLocked();
    // Undefined is how removeValue asks for removal. The edit stays in memory even when the write
    // below fails.
    if (value.isUndefined()) {
        values_.remove(key);
    } else {
        values_.insert(key, value);
    }
    return persistLocked();
}

bool JsonFilePreferencesStore::persistLocked() {
    if (setAsideUnreadable_) {
        // Keep what could not be read rather than overwrite it; without a copy, write nothing.
        QFile::remove(unreadablePath(filePath_));
        // QFile::rename refuses an existing target, hence the removal above. On failure the flag
        // stays set and the next change tries again.
        if (!QFile::rename(filePath_, unreadablePath(filePath_))) {
            return false;
        }
        // Cleared once the move has worked; otherwise the next change would push the newly written
        // file over the kept copy.
        setAsideUnreadable_ = false;
    }
    // Only texts, booleans and data are stored, so the text can always be written.
    const auto text = JsonWrite::compact(values_);
    return text && AtomicFile::writeFileAtomically(filePath_, *text).hasValue();
}

} // namespace harlune
