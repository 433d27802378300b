#pragma once
// A small C++ face of one JavaScriptCore context, made for hosting the lighting engine script.
//
// The host never throws and never sees a script failure as an error of its own: every exception
// the script raises during a call from here is printed as one line, "JSC error: " followed by the
// exception's string form, and that call then yields undefined. A call that runs longer than the
// context's execution time limit is stopped by JavaScriptCore and counts as such an exception.
//
// Three kinds of "nothing" are kept apart, because the engine-script readings treat them
// differently: a JsValue with no value at all (`hasValue()` false: the engine returned nothing,
// for instance when the member to call is not a function), the script's undefined and its null.
//
// Reading a member or element of undefined or null quietly gives undefined, and writing one does
// nothing; calling a method of undefined or null raises a TypeError like the script would.
//
// Main thread only: a context and every value of it are used on the thread that made them.
// A JsValue keeps its context alive, so values may be released in any order.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace harlune {

namespace detail {
struct JsContextCore;
}

class JsValue final {
public:
    // No value.
    JsValue() = default;
    JsValue(const JsValue& other);
    JsValue(JsValue&& other) noexcept;
    JsValue& operator=(const JsValue& other);
    JsValue& operator=(JsValue&& other) noexcept;
    ~JsValue();

    bool hasValue() const { return value_ != nullptr; }
    bool isUndefined() const;
    bool isNull() const;
    // No value, undefined or null: what the engine readings treat as a missing member.
    bool isMissing() const;
    bool isNumber() const;
    bool isString() const;
    bool isBoolean() const;
    bool isObject() const;
    // A genuine Array (not an array-like object).
    bool isArray() const;

    // The script's own conversions. A conversion that runs script code and throws reports the
    // exception; no value gives NaN, false, 0 and "" respectively.
    double toNumber() const;
    bool toBool() const;
    // ToInt32: NaN and infinities give 0, other numbers wrap modulo 2^32 after truncation.
    std::int32_t toInt32() const;
    QString toString() const;

    // Member and element reads; a getter that throws reports and gives undefined.
    JsValue member(const char* name) const;
    JsValue member(const QString& name) const;
    JsValue element(std::uint32_t index) const;
    void setMember(const char* name, const JsValue& value) const;
    // Enumerable property names in for-in order (own and inherited).
    QStringList memberNames() const;

    // `new value()`; no value when the value is not a constructor.
    JsValue construct() const;
    // Calls the value as a plain function (`this` undefined); no value when it is not a function.
    JsValue call(std::initializer_list<JsValue> arguments = {}) const;
    // Calls the member `name` with this value as `this`; no value when the member is an object or
    // primitive that cannot be called.
    JsValue callMethod(const char* name, std::initializer_list<JsValue> arguments = {}) const;

    // The value through JavaScriptCore's built-in JSON serialiser (not the script's `JSON`);
    // nothing for values without a JSON form (undefined, functions) or when serialising throws.
    std::optional<QJsonValue> toJson() const;

private:
    friend class JsContext;
    JsValue(std::shared_ptr<detail::JsContextCore> core, const void* value);
    // `name` is the engine's own string of the member name.
    JsValue memberNamed(void* name) const;
    // Calls the engine object `function` with `self` as `this` (null: undefined); no value when
    // it is not a function.
    JsValue invoke(void* function, void* self, std::initializer_list<JsValue> arguments) const;
    // `result`, or undefined once the engine's `exception` (when there is one) is reported.
    JsValue outcome(const void* result, const void* exception) const;

    std::shared_ptr<detail::JsContextCore> core_;
    const void* value_ = nullptr;
};

class JsContext;

// Holds the context's lock from construction to destruction, for a run of host work that reads
// and writes many script values. Calls that run script code still let the lock go for their
// length (the engine drains its job queue as each returns), so nothing the script sees changes.
// Nests; on the context's thread only.
class JsBatch final {
public:
    explicit JsBatch(const JsContext& context);
    ~JsBatch();
    JsBatch(const JsBatch&) = delete;
    JsBatch& operator=(const JsBatch&) = delete;

private:
    std::shared_ptr<detail::JsContextCore> core_;
};

class JsContext final {
public:
    // The longest a single call into the script may run before JavaScriptCore stops it.
    explicit JsContext(double executionTimeLimitSeconds);
    ~JsContext();

    JsContext(const JsContext&) = delete;
    JsContext& operator=(const JsContext&) = delete;

    // Defines the global `performance` whose `now()` returns wall-clock milliseconds since
    // 1970-01-01 00:00 UTC (fractional), replacing any existing `performance`. It is the only
    // function of ours that the script can reach.
    void definePerformanceNow();

    // Evaluates script text; its completion value, or undefined after an exception.
    JsValue evaluate(const QString& script);
    // Reads JSON text as data (never as code); no value when the text is not JSON.
    JsValue parseJson(const QString& text);

    JsValue global() const;
    JsValue undefinedValue() const;
    JsValue nullValue() const;
    JsValue number(double value) const;
    JsValue boolean(bool value) const;
    JsValue string(const QString& value) const;
    JsValue newObject() const;
    // JSON objects become objects, arrays arrays, null stays null.
    JsValue fromJson(const QJsonValue& value);

    // A dictionary of Arrays read as lists of channel bytes, one per enumerable member name in
    // for-in order. Nothing when `dictionary` is not a non-array object or when any member is not
    // an Array. Each element becomes a byte as NaN → 0, then clamped to 0…255, then truncated
    // toward zero; an element that is not a number gives 0. A list keeps its length up to
    // `maxPerList`; all lists together hold at most `kMaxTotalBytes`, later ones being cut.
    // The reading runs inside the script engine in one call, under the same time limit.
    using ByteLists = std::vector<std::pair<QString, std::vector<std::uint8_t>>>;
    std::optional<ByteLists> byteListMembers(const JsValue& dictionary, std::size_t maxPerList);

    static constexpr std::size_t kMaxTotalBytes = std::size_t{1} << 20;

private:
    friend class JsBatch;
    JsValue wrap(const void* value) const;

    std::shared_ptr<detail::JsContextCore> core_;
};

} // namespace harlune
