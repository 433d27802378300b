#include "core/JsonTree.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringDecoder>

#include <simdjson.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace harlune {

namespace {

// A parser for the next document on this thread, once the last tree that used it is gone. Its
// buffers stay mapped, where a new parser would have the kernel clear fresh pages for every
// document, which costs several times the parse. The cost is memory: a few times the size of
// the largest document read so far, and only up to a limit.
thread_local std::unique_ptr<simdjson::dom::parser> spareParser;
constexpr std::size_t largestKeptCapacity = 16 * 1024 * 1024;

std::unique_ptr<simdjson::dom::parser> takeParser() {
    if (spareParser) {
        return std::move(spareParser);
    }
    return std::make_unique<simdjson::dom::parser>();
}

} // namespace

struct JsonTree::Storage {
    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage() {
        if (parser && !spareParser && parser->capacity() <= largestKeptCapacity) {
            spareParser = std::move(parser);
        }
    }

    std::vector<Node> nodes;
    // simdjson's parser holds the texts that utf8 nodes point into; none for a tree that
    // QJsonDocument read.
    std::unique_ptr<simdjson::dom::parser> parser;
    // The texts of utf16 nodes, one after the other.
    std::vector<char16_t> utf16Text;
    bool bySimdjson = false;
};

namespace {

// simdjson refuses a deeper document; it then goes to QJsonDocument, whose own limit is higher.
constexpr std::size_t maxSimdjsonDepth = 256;

// The fast path keeps counts and lengths in 32 bits.
constexpr qsizetype largestSimdjsonDocument = std::numeric_limits<std::int32_t>::max() / 2;

} // namespace

// Fills the nodes of a tree from either parser, and gives each object QJsonDocument's members:
// the last value of a repeated key.
class JsonTreeBuilder {
public:
    using Node = JsonTree::Node;
    using Kind = Node::Kind;

    explicit JsonTreeBuilder(JsonTree::Storage& storage) : storage_(storage) {}

    // ---- from simdjson ----

    // Numbers in document order, and the places among them of the doubles that read as zero:
    // QJsonDocument refuses a number that underflows to zero, simdjson does not.
    std::vector<std::uint64_t> zeroDoubles;

    void add(simdjson::dom::element element) {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::ARRAY: {
            // Copied out of the result, which a range-for would leave dangling.
            const simdjson::dom::array array = element.get_array().value_unsafe();
            const std::size_t at = open(Kind::array);
            std::uint32_t count = 0;
            for (const simdjson::dom::element child : array) {
                add(child);
                ++count;
            }
            close(at, count);
            return;
        }
        case Type::OBJECT: {
            const simdjson::dom::object object = element.get_object().value_unsafe();
            const std::size_t at = open(Kind::object);
            std::uint32_t count = 0;
            for (const simdjson::dom::key_value_pair member : object) {
                addText(member.key);
                add(member.value);
                ++count;
            }
            close(at, count);
            hideRepeatedKeys(at);
            return;
        }
        case Type::STRING:
            addText(element.get_string().value_unsafe());
            return;
        case Type::INT64:
            addInteger(element.get_int64().value_unsafe());
            ++numbers_;
            return;
        case Type::UINT64:
            // Only above INT64_MAX: QJsonDocument reads such a number as a double.
            addReal(static_cast<double>(element.get_uint64().value_unsafe()));
            ++numbers_;
            return;
        case Type::DOUBLE: {
            const double number = element.get_double().value_unsafe();
            if (number == 0) {
                zeroDoubles.push_back(numbers_);
            }
            addNumber(number);
            ++numbers_;
            return;
        }
        case Type::BOOL:
            addBoolean(element.get_bool().value_unsafe());
            return;
        case Type::NULL_VALUE:
            storage_.nodes.push_back(Node{});
            return;
        }
    }

    // ---- from QJsonDocument ----

    void add(const QJsonValue& value) {
        switch (value.type()) {
        case QJsonValue::Array: {
            const QJsonArray array = value.toArray();
            const std::size_t at = open(Kind::array);
            for (const QJsonValue& element : array) {
                add(element);
            }
            close(at, static_cast<std::uint32_t>(array.size()));
            return;
        }
        case QJsonValue::Object:
            add(value.toObject());
            return;
        case QJsonValue::String:
            addText(value.toString());
            return;
        case QJsonValue::Double: {
            // Qt holds a whole number that fits 64 bits as an integer, and toInteger() tells.
            const qint64 first = value.toInteger(0);
            if (first == value.toInteger(1)) {
                addInteger(first);
            } else {
                addReal(value.toDouble());
            }
            return;
        }
        case QJsonValue::Bool:
            addBoolean(value.toBool());
            return;
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            storage_.nodes.push_back(Node{});
            return;
        }
    }

    void add(const QJsonObject& object) {
        const std::size_t at = open(Kind::object);
        // Qt's objects have no repeated keys.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            addText(it.key());
            add(it.value());
        }
        close(at, static_cast<std::uint32_t>(object.size()));
    }

    // After the last add() from QJsonDocument.
    void finish() {
        for (Node& node : storage_.nodes) {
            if (node.kind == Kind::utf16) {
                node.utf16 = storage_.utf16Text.data() + node.span;
            }
        }
    }

private:
    std::size_t open(Kind kind) {
        const std::size_t at = storage_.nodes.size();
        Node node;
        node.kind = kind;
        storage_.nodes.push_back(node);
        return at;
    }

    void close(std::size_t at, std::uint32_t count) {
        Node& node = storage_.nodes[at];
        node.length = count;
        node.span = storage_.nodes.size() - at;
    }

    void addText(std::string_view text) {
        Node node;
        node.kind = Kind::utf8;
        node.length = static_cast<std::uint32_t>(text.size());
        node.utf8 = text.data();
        storage_.nodes.push_back(node);
    }

    // Holds the text's place in utf16Text until finish() turns it into a pointer: the text
    // may still move while it grows.
    void addText(const QString& text) {
        Node node;
        node.kind = Kind::utf16;
        node.length = static_cast<std::uint32_t>(text.size());
        node.span = storage_.utf16Text.size();
        storage_.utf16Text.insert(storage_.utf16Text.end(), text.utf16(),
                                  text.utf16() + text.size());
        storage_.nodes.push_back(node);
    }

    void addInteger(std::int64_t value) {
        Node node;
        node.kind = Kind::integer;
        node.integer = value;
        storage_.nodes.push_back(node);
    }

    void addReal(double value) {
        Node node;
        node.kind = Kind::real;
        node.real = value;
        storage_.nodes.push_back(node);
    }

    // As QJsonDocument holds it: whole and inside the 64-bit range as an integer.
    void addNumber(double value) {
        if (const auto whole = IntegerConversion::exactInt64(value)) {
            addInteger(*whole);
        } else {
            addReal(value);
        }
    }

    void addBoolean(bool value) {
        Node node;
        node.kind = Kind::boolean;
        node.boolean = value;
        storage_.nodes.push_back(node);
    }

    // Marks every member but the last of each repeated key hidden, and counts the rest.
    void hideRepeatedKeys(std::size_t at) {
        Node* object = &storage_.nodes[at];
        if (object->length < 2) {
            return;
        }
        keys_.clear();
        for (Node* key = object + 1; key != object + object->span;
             key = object + ((key + 1)->after() - object)) {
            keys_.push_back(key);
        }
        const auto text = [](const Node* key) { return std::string_view(key->utf8, key->length); };
        std::uint32_t hidden = 0;
        if (keys_.size() <= 16) {
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                for (std::size_t j = i + 1; j < keys_.size(); ++j) {
                    if (text(keys_[i]) == text(keys_[j])) {
                        keys_[i]->hidden = true;
                        ++hidden;
                        break;
                    }
                }
            }
        } else {
            // In key order, ties in document order: all of a run but its last are replaced.
            std::stable_sort(keys_.begin(), keys_.end(),
                             [&text](const Node* a, const Node* b) { return text(a) < text(b); });
            for (std::size_t i = 0; i + 1 < keys_.size(); ++i) {
                if (text(keys_[i]) == text(keys_[i + 1])) {
                    keys_[i]->hidden = true;
                    ++hidden;
                }
            }
        }
        object->length -= hidden;
    }

    JsonTree::Storage& storage_;
    std::uint64_t numbers_ = 0;
    std::vector<Node*> keys_;
};

namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether one of the numbers at the places `zeroDoubles` (in document order, ascending) has a
// non-zero digit before its exponent: a number that underflowed, which QJsonDocument refuses.
// The bytes are JSON that simdjson accepted, so outside strings only numbers hold digits or '-'.
bool hasUnderflow(const QByteArray& bytes, const std::vector<std::uint64_t>& zeroDoubles) {
    const char* at = bytes.constData();
    const char* const end = at + bytes.size();
    std::uint64_t number = 0;
    auto wanted = zeroDoubles.begin();
    while (at < end && wanted != zeroDoubles.end()) {
        const char c = *at;
        if (c == '"') {
            for (++at; *at != '"'; ++at) {
                if (*at == '\\') {
                    ++at;
                }
            }
            ++at;
            continue;
        }
        if (c != '-' && !isAsciiDigit(c)) {
            ++at;
            continue;
        }
        bool nonZero = false;
        bool inExponent = false;
        for (; at < end && (isAsciiDigit(*at) || *at == '-' || *at == '+' || *at == '.' ||
                            *at == 'e' || *at == 'E');
             ++at) {
            inExponent = inExponent || *at == 'e' || *at == 'E';
            nonZero = nonZero || (!inExponent && *at >= '1' && *at <= '9');
        }
        if (number == *wanted) {
            if (nonZero) {
                return true;
            }
            ++wanted;
        }
        ++number;
    }
    return false;
}

} // namespace

QString JsonTree::Value::textStartingWithByteOrderMark(const char* utf8, qsizetype length) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8, length));
}

JsonTree::JsonTree(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
JsonTree::JsonTree(JsonTree&&) noexcept = default;
JsonTree& JsonTree::operator=(JsonTree&&) noexcept = default;
JsonTree::~JsonTree() = default;

JsonTree::Value JsonTree::root() const {
    return Value(storage_->nodes.data());
}

bool JsonTree::parsedBySimdjson() const {
    return storage_->bySimdjson;
}

Expected<JsonTree, JsonRead::SyntaxError> JsonTree::parse(const QByteArray& bytes) {
    auto storage = std::make_unique<Storage>();
    if (!bytes.isEmpty() && bytes.size() <= largestSimdjsonDocument) {
        storage->parser = takeParser();
    }
    const auto size = static_cast<std::size_t>(bytes.size());
    if (storage->parser &&
        ((storage->parser->capacity() >= size &&
          storage->parser->max_depth() == maxSimdjsonDepth) ||
         storage->parser->allocate(size, maxSimdjsonDepth) == simdjson::SUCCESS)) {
        const auto parsed = storage->parser->parse(bytes.constData(), size);
        if (!parsed.error() &&
            (parsed.value_unsafe().is_object() || parsed.value_unsafe().is_array())) {
            // Room for the most nodes the text can hold (each value with its comma takes at
            // least two bytes), so the nodes are never moved; pages never written cost nothing.
            storage->nodes.reserve(static_cast<std::size_t>(bytes.size() / 2) + 2);
            JsonTreeBuilder builder(*storage);
            builder.add(parsed.value_unsafe());
            if (builder.zeroDoubles.empty() || !hasUnderflow(bytes, builder.zeroDoubles)) {
                storage->bySimdjson = true;
                return JsonTree(std::move(storage));
            }
        }
    }
    // Everything simdjson refused, or read differently, is QJsonDocument's to judge.
    auto document = JsonRead::parseDocument(bytes);
    if (!document) {
        return unexpected(document.error());
    }
    storage = std::make_unique<Storage>();
    JsonTreeBuilder builder(*storage);
    if (const auto* object = std::get_if<QJsonObject>(&*document)) {
        builder.add(*object);
    } else {
        builder.add(QJsonValue(std::get<QJsonArray>(*document)));
    }
    builder.finish();
    return JsonTree(std::move(storage));
}

} // namespace harlune
