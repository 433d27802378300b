#pragma once
// Compact JSON text that never silently changes a value. Qt writes NaN and ±infinity as null,
// which would store a different record than the one we hold and read back as a wrong kind; here
// a document holding a number that is not finite cannot be written and the write fails.

#include "core/Expected.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace harlune {

enum class JsonWriteError {
    nonFiniteNumber,
};

QString description(JsonWriteError error);

namespace JsonWrite {

// Whether every number in the value, at any depth, is finite.
bool holdsOnlyFiniteNumbers(const QJsonValue& value);

// Compact text (no spaces, no line breaks), keys in Qt's order (sorted): Qt's own compact text
// byte for byte, but for U+FEFF, which is written as the escape \ufeff. Raw, a reader that
// decodes strings as QString::fromUtf8 does (Qt's own among them) drops it from the start of a
// string; escaped, every reader keeps it. Text written before reads as it did, or better: a raw
// mark that such a reader dropped is now read as the text it was.
[[nodiscard]] Expected<QByteArray, JsonWriteError> compact(const QJsonObject& object);
[[nodiscard]] Expected<QByteArray, JsonWriteError> compact(const QJsonArray& array);

// One member of an object written by `compactInOrder`; an undefined value leaves it out.
using OrderedMember = std::pair<QString, QJsonValue>;

// Compact text of one object whose members come in the order given, for records whose file
// format fixes its key order (Qt's own objects always sort their keys). Values inside the members
// are written as `compact` writes them. A member named twice is written twice: the caller names
// each once.
[[nodiscard]] Expected<QByteArray, JsonWriteError>
compactInOrder(std::initializer_list<OrderedMember> members);

// The text compact() writes, written value by value without building a QJsonObject first: for
// records too large for that to be cheap. Byte for byte what compact() writes for the same
// document, provided the caller writes each object's keys in Qt's order (sorted, as compact()
// writes them). A number that is not finite makes finish() fail.
//
//     CompactWriter out;
//     out.beginObject(); out.key("a"); out.integer(1); out.endObject();
//     Expected<QByteArray, JsonWriteError> text = std::move(out).finish();
class CompactWriter final {
public:
    // `expectedSize` only reserves room.
    explicit CompactWriter(qsizetype expectedSize = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // An object's key: plain ASCII that needs no escape.
    void key(std::string_view ascii);

    void string(QStringView text);
    void integer(std::int64_t value);
    // A double as a QJsonValue holding it goes into an object (a whole one may become an
    // integer there) and compact() writes it.
    void number(double value);
    void boolean(bool value);

    [[nodiscard]] Expected<QByteArray, JsonWriteError> finish() &&;

private:
    void separate();

    std::string text_;
    bool afterValue_ = false;
    bool nonFinite_ = false;
};

} // namespace JsonWrite

} // namespace harlune
