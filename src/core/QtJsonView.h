#pragma once
// A QJsonObject read through JsonTree's interface, so one decoder serves a document parsed from
// text (JsonTree) and one that is already a QJsonObject (this view), without copying it.
//
// Members are looked up in the object's CBOR form, which shares the object's data and finds a
// member about three times faster than QJsonObject::value; no QString is built for a key. Every
// value answers as the QJsonValue it stands for would: a number is "double" whether Qt holds it
// as an integer or not, and toInteger() gives only a whole number in the 64-bit range.
// Members come in Qt's order (sorted). Views live as long as the object; any thread.

#include "core/IntegerConversion.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace harlune::QtJsonView {

class Object;
class Array;

class Value {
public:
    Value() = default;
    explicit Value(QCborValue value) : value_(std::move(value)) {}

    bool isUndefined() const { return value_.isUndefined(); }
    bool isNull() const { return value_.isNull(); }
    bool isBool() const { return value_.isBool(); }
    bool isDouble() const { return value_.isInteger() || value_.isDouble(); }
    bool isString() const { return value_.isString(); }
    bool isArray() const { return value_.isArray(); }
    bool isObject() const { return value_.isMap(); }

    bool toBool(bool fallback = false) const { return value_.toBool(fallback); }
    double toDouble(double fallback = 0) const {
        if (value_.isInteger()) {
            return static_cast<double>(value_.toInteger());
        }
        return value_.isDouble() ? value_.toDouble() : fallback;
    }
    std::int64_t toInteger(std::int64_t fallback = 0) const {
        if (value_.isInteger()) {
            return value_.toInteger();
        }
        return value_.isDouble()
                   ? IntegerConversion::exactInt64(value_.toDouble()).value_or(fallback)
                   : fallback;
    }
    QString toString() const { return value_.toString(); }
    bool isString(std::string_view ascii) const {
        return value_.isString() &&
               value_.toString() == QLatin1StringView(ascii.data(), qsizetype(ascii.size()));
    }
    Object toObject() const;
    Array toArray() const;

private:
    QCborValue value_;
};

class Member {
public:
    Member(QString key, QCborValue value) : key_(std::move(key)), value_(std::move(value)) {}
    QString key() const { return key_; }
    Value value() const { return value_; }

private:
    QString key_;
    Value value_;
};

class Object {
public:
    class Iterator {
    public:
        explicit Iterator(QCborMap::ConstIterator at) : at_(at) {}
        Member operator*() const { return Member(at_.key().toString(), at_.value()); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        QCborMap::ConstIterator at_;
    };

    Object() = default;
    explicit Object(QCborMap map) : map_(std::move(map)) {}
    explicit Object(const QJsonObject& object) : map_(QCborMap::fromJsonObject(object)) {}

    Iterator begin() const { return Iterator(map_.constBegin()); }
    Iterator end() const { return Iterator(map_.constEnd()); }
    qsizetype size() const { return map_.size(); }
    bool isEmpty() const { return map_.isEmpty(); }
    Value value(std::string_view ascii) const {
        return Value(map_.value(QLatin1StringView(ascii.data(), qsizetype(ascii.size()))));
    }
    bool contains(std::string_view ascii) const { return !value(ascii).isUndefined(); }
    template <std::size_t N>
    std::array<Value, N> values(const std::array<std::string_view, N>& keys) const {
        std::array<Value, N> found;
        for (std::size_t i = 0; i < N; ++i) {
            found[i] = value(keys[i]);
        }
        return found;
    }

private:
    QCborMap map_;
};

class Array {
public:
    class Iterator {
    public:
        explicit Iterator(QCborArray::ConstIterator at) : at_(at) {}
        Value operator*() const { return Value(*at_); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        QCborArray::ConstIterator at_;
    };

    Array() = default;
    explicit Array(QCborArray array) : array_(std::move(array)) {}

    Iterator begin() const { return Iterator(array_.constBegin()); }
    Iterator end() const { return Iterator(array_.constEnd()); }
    qsizetype size() const { return array_.size(); }
    bool isEmpty() const { return array_.isEmpty(); }

private:
    QCborArray array_;
};

inline Object Value::toObject() const {
    return Object(value_.toMap());
}
inline Array Value::toArray() const {
    return Array(value_.toArray());
}

} // namespace harlune::QtJsonView
