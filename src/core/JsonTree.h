#pragma once
// A read-only JSON document for the large documents the main thread decodes (show snapshots,
// stored patches, interpretation payloads), read member by member in one pass.
//
// simdjson parses the bytes when it can; whatever it refuses, and every number QJsonDocument
// would refuse, goes to QJsonDocument instead. Either way a document reads exactly as
// JsonRead::parseDocument would give it: the same bytes are accepted, the same error is
// reported, and every value has the kind, number, text and members that gives it (a U+FEFF at
// the start of a string included, which it keeps and QString::fromUtf8 would drop). A
// repeated key keeps only its last value; a number that is whole and fits 64 bits is held as that
// integer (so -0.0 reads as 0), any other as a double. The one difference: members come in the
// document's order (Qt's sorted order when QJsonDocument read it), so no reader may depend on
// the order of members.
//
// Each thread keeps the parser of its last tree for its next document, so that simdjson's
// buffers are not cleared afresh each time: memory of a few times the size of the largest
// document read on that thread (up to 16 MiB documents). A tree is never static, so it is gone
// before its thread ends.
//
// Value, Object and Array are small views into the tree; they live as long as the tree. A
// default Value is undefined, as QJsonValue::Undefined stands for a missing member. Value
// answers the QJsonValue questions that the lenient readers in JsonRead ask, so those readers
// serve both kinds of value. Plain data once built; any thread, one tree per thread.

#include "core/Expected.h"
#include "core/IntegerConversion.h"
#include "core/JsonRead.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace harlune {

class JsonTree final {
    // One value, or one key of an object. A container is followed by its contents: an array by
    // its elements, an object by key and value in turn, each value with its own contents.
    struct Node {
        enum class Kind : std::uint8_t { null, boolean, integer, real, utf8, utf16, array, object };
        Kind kind = Kind::null;
        // A key whose value a later member with the same key replaces.
        bool hidden = false;
        bool boolean = false;
        // Text length (bytes or UTF-16 units); visible members or elements of a container.
        std::uint32_t length = 0;
        union {
            std::int64_t integer = 0;
            double real;
            const char* utf8;
            const char16_t* utf16;
            // A container's nodes, itself included.
            std::uint64_t span;
        };

        const Node* after() const {
            return kind == Kind::array || kind == Kind::object ? this + span : this + 1;
        }
    };
    static_assert(sizeof(Node) == 16);

public:
    class Object;
    class Array;

    class Value {
    public:
        Value() = default;

        bool isUndefined() const { return node_ == nullptr; }
        bool isNull() const;
        bool isBool() const;
        // A number, whole or not (QJsonValue::isDouble()).
        bool isDouble() const;
        bool isString() const;
        bool isArray() const;
        bool isObject() const;

        bool toBool(bool fallback = false) const;
        double toDouble(double fallback = 0) const;
        // The number when it is whole and inside the signed 64-bit range, else `fallback`.
        std::int64_t toInteger(std::int64_t fallback = 0) const;
        // The text of a string; empty for any other kind.
        QString toString() const;
        // Whether this is a string equal to the ASCII text `ascii`, without building a QString.
        bool isString(std::string_view ascii) const;
        // Empty for any other kind.
        Object toObject() const;
        Array toArray() const;

    private:
        friend class JsonTree;
        explicit Value(const Node* node) : node_(node) {}
        static QString textStartingWithByteOrderMark(const char* utf8, qsizetype length);
        const Node* node_ = nullptr;
    };

    class Member {
    public:
        // Whether the key is exactly the ASCII text `ascii` (after escapes are read).
        bool keyIs(std::string_view ascii) const;
        QString key() const;
        Value value() const { return Value(key_ + 1); }

    private:
        friend class Object;
        explicit Member(const Node* key) : key_(key) {}
        const Node* key_;
    };

    class Object {
    public:
        class Iterator {
        public:
            Member operator*() const { return Member(at_); }
            Iterator& operator++();
            bool operator==(const Iterator&) const = default;

        private:
            friend class Object;
            Iterator(const Node* at, const Node* end) : at_(at), end_(end) { skipHidden(); }
            void skipHidden();
            const Node* at_;
            const Node* end_;
        };

        Object() = default;
        Iterator begin() const;
        Iterator end() const;
        qsizetype size() const;
        bool isEmpty() const { return size() == 0; }
        // The member's value; undefined when there is none. A linear search: for reading a few
        // members; read many in one pass over the members instead.
        Value value(std::string_view ascii) const;
        bool contains(std::string_view ascii) const { return !value(ascii).isUndefined(); }
        // The values of the members named `keys` (ASCII), found in one pass over the members;
        // undefined for each that is missing.
        template <std::size_t N>
        std::array<Value, N> values(const std::array<std::string_view, N>& keys) const;

    private:
        friend class JsonTree;
        explicit Object(const Node* node) : node_(node) {}
        const Node* node_ = nullptr;
    };

    class Array {
    public:
        class Iterator {
        public:
            Value operator*() const { return Value(at_); }
            Iterator& operator++();
            bool operator==(const Iterator&) const = default;

        private:
            friend class Array;
            explicit Iterator(const Node* at) : at_(at) {}
            const Node* at_;
        };

        Array() = default;
        Iterator begin() const;
        Iterator end() const;
        qsizetype size() const;
        bool isEmpty() const { return size() == 0; }

    private:
        friend class JsonTree;
        explicit Array(const Node* node) : node_(node) {}
        const Node* node_ = nullptr;
    };

    // Accepts exactly what JsonRead::parseDocument accepts (an object or an array at the top
    // level) and fails with its error otherwise.
    [[nodiscard]] static Expected<JsonTree, JsonRead::SyntaxError> parse(const QByteArray& bytes);

    JsonTree(JsonTree&&) noexcept;
    JsonTree& operator=(JsonTree&&) noexcept;
    ~JsonTree();

    // The top level: an object or an array.
    Value root() const;
    // Whether simdjson read the bytes (false when QJsonDocument did); for tests and benchmarks.
    bool parsedBySimdjson() const;

private:
    friend class JsonTreeBuilder;
    struct Storage;
    explicit JsonTree(std::unique_ptr<Storage> storage);
    std::unique_ptr<Storage> storage_;
};

} // namespace harlune

// ---- Inline reads --------------------------------------------------------------------------

namespace harlune {

inline bool JsonTree::Value::isNull() const {
    return node_ != nullptr && node_->kind == Node::Kind::null;
}
inline bool JsonTree::Value::isBool() const {
    return node_ != nullptr && node_->kind == Node::Kind::boolean;
}
inline bool JsonTree::Value::isDouble() const {
    return node_ != nullptr &&
           (node_->kind == Node::Kind::integer || node_->kind == Node::Kind::real);
}
inline bool JsonTree::Value::isString() const {
    return node_ != nullptr &&
           (node_->kind == Node::Kind::utf8 || node_->kind == Node::Kind::utf16);
}
inline bool JsonTree::Value::isArray() const {
    return node_ != nullptr && node_->kind == Node::Kind::array;
}
inline bool JsonTree::Value::isObject() const {
    return node_ != nullptr && node_->kind == Node::Kind::object;
}

inline bool JsonTree::Value::toBool(bool fallback) const {
    return isBool() ? node_->boolean : fallback;
}

inline double JsonTree::Value::toDouble(double fallback) const {
    if (node_ == nullptr) {
        return fallback;
    }
    if (node_->kind == Node::Kind::integer) {
        return static_cast<double>(node_->integer);
    }
    return node_->kind == Node::Kind::real ? node_->real : fallback;
}

inline std::int64_t JsonTree::Value::toInteger(std::int64_t fallback) const {
    if (node_ == nullptr) {
        return fallback;
    }
    if (node_->kind == Node::Kind::integer) {
        return node_->integer;
    }
    return node_->kind == Node::Kind::real
               ? IntegerConversion::exactInt64(node_->real).value_or(fallback)
               : fallback;
}

inline QString JsonTree::Value::toString() const {
    if (node_ == nullptr) {
        return QString();
    }
    if (node_->kind == Node::Kind::utf8) {
        // QString::fromUtf8 drops a byte-order mark at the start of what it decodes; in a JSON
        // string U+FEFF is text like any other.
        if (node_->length >= 3 && node_->utf8[0] == '\xEF' && node_->utf8[1] == '\xBB' &&
            node_->utf8[2] == '\xBF') {
            return textStartingWithByteOrderMark(node_->utf8, node_->length);
        }
        return QString::fromUtf8(node_->utf8, node_->length);
    }
    return node_->kind == Node::Kind::utf16
               ? QString(reinterpret_cast<const QChar*>(node_->utf16), node_->length)
               : QString();
}

inline bool JsonTree::Value::isString(std::string_view ascii) const {
    if (node_ == nullptr) {
        return false;
    }
    if (node_->kind == Node::Kind::utf8) {
        return std::string_view(node_->utf8, node_->length) == ascii;
    }
    return node_->kind == Node::Kind::utf16 &&
           QStringView(node_->utf16, node_->length) ==
               QLatin1StringView(ascii.data(), qsizetype(ascii.size()));
}

inline JsonTree::Object JsonTree::Value::toObject() const {
    return isObject() ? Object(node_) : Object();
}
inline JsonTree::Array JsonTree::Value::toArray() const {
    return isArray() ? Array(node_) : Array();
}

inline bool JsonTree::Member::keyIs(std::string_view ascii) const {
    return Value(key_).isString(ascii);
}
inline QString JsonTree::Member::key() const {
    return Value(key_).toString();
}

inline void JsonTree::Object::Iterator::skipHidden() {
    while (at_ != end_ && at_->hidden) {
        at_ = (at_ + 1)->after();
    }
}
inline JsonTree::Object::Iterator& JsonTree::Object::Iterator::operator++() {
    at_ = (at_ + 1)->after();
    skipHidden();
    return *this;
}
inline JsonTree::Object::Iterator JsonTree::Object::begin() const {
    return node_ == nullptr ? Iterator(nullptr, nullptr) : Iterator(node_ + 1, node_ + node_->span);
}
inline JsonTree::Object::Iterator JsonTree::Object::end() const {
    return node_ == nullptr ? Iterator(nullptr, nullptr)
                            : Iterator(node_ + node_->span, node_ + node_->span);
}
inline qsizetype JsonTree::Object::size() const {
    return node_ == nullptr ? 0 : qsizetype(node_->length);
}
inline JsonTree::Value JsonTree::Object::value(std::string_view ascii) const {
    for (const Member member : *this) {
        if (member.keyIs(ascii)) {
            return member.value();
        }
    }
    return Value();
}

template <std::size_t N>
std::array<JsonTree::Value, N>
JsonTree::Object::values(const std::array<std::string_view, N>& keys) const {
    std::array<Value, N> found{};
    for (const Member member : *this) {
        for (std::size_t i = 0; i < N; ++i) {
            if (member.keyIs(keys[i])) {
                found[i] = member.value();
                break;
            }
        }
    }
    return found;
}

inline JsonTree::Array::Iterator& JsonTree::Array::Iterator::operator++() {
    at_ = at_->after();
    return *this;
}
inline JsonTree::Array::Iterator JsonTree::Array::begin() const {
    return Iterator(node_ == nullptr ? nullptr : node_ + 1);
}
inline JsonTree::Array::Iterator JsonTree::Array::end() const {
    return Iterator(node_ == nullptr ? nullptr : node_ + node_->span);
}
inline qsizetype JsonTree::Array::size() const {
    return node_ == nullptr ? 0 : qsizetype(node_->length);
}

} // namespace harlune
