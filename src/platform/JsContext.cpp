/*
 * Hosts one JavaScriptCore context and lets C++ evaluate script, read and call its values, and
 * copy channel bytes out of it. The group, the context, the cached strings and the byte buffer sit
 * in one reference-counted core shared by the context object, its values and its batches, so the
 * core is torn down when the last of them goes. A value holds a garbage-collector protection on
 * its engine value for as long as it lives. Calls go through a conversion to an object, then the
 * engine call, then a common step that prints an exception or wraps the result. The context's
 * constructor sets the time limit and builds the byte-list helper before a caller can evaluate
 * anything.
 */
#include "platform/JsContext.h"

#include "core/JsonRead.h"

#include <JavaScriptCore/JavaScript.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVarLengthArray>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

// Exported by the library but declared only in its private headers: stops a call into the script
// that runs longer than `limit` seconds when `callback` answers true.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback,
                                                   void* context);
// Also exported but private: take and release the context's (recursive) API lock, so that a run
// of calls does not take it once each.
JS_EXPORT void JSLock(JSContextRef ctx);
JS_EXPORT void JSUnlock(JSContextRef ctx);
}

namespace harlune {

namespace {

// Owns one reference to an engine string for the length of a scope. Copying is deleted because a
// second owner would release the same reference twice.
class JsString final {
public:
    explicit JsString(const char* utf8) : ref_(JSStringCreateWithUTF8CString(utf8)) {}
    // The length is passed along with the UTF-16 units, so text with a NUL inside it reaches the
    // engine whole. The UTF-8 constructor above stops at the first NUL.
    explicit JsString(const QString& text)
        : ref_(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.utf16()),
                                            static_cast<size_t>(text.size()))) {}
    ~JsString() { JSStringRelease(ref_); }
    JsString(const JsString&) = delete;
    JsString& operator=(const JsString&) = delete;

    JSStringRef get() const { return ref_; }

private:
    JSStringRef ref_;
};

// Copies the characters, so the result stays valid after the engine string is released. The
// reference itself stays with the caller, who releases it where it was a copy.
QString toQString(JSStringRef text) {
    return QString(reinterpret_cast<const QChar*>(JSStringGetCharactersPtr(text)),
                   static_cast<qsizetype>(JSStringGetLength(text)));
}

// Answering true makes the limit final: a script that reaches it is stopped and gets no further
// stretch of time.
bool shouldTerminate(JSContextRef, void*) {
    return true;
}

JSValueRef performanceNow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                          JSValueRef*) {
    using namespace std::chrono;
    // The system clock is used, not a steady one, so the value is a time of day. It can step
    // backwards when the system's clock is set, and a script that subtracts two readings can get a
    // negative span.
    const double ms = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
    return JSValueMakeNumber(ctx, ms);
}

// Made before the engine script runs and never reachable from it; it keeps its own references to
// the built-ins it uses. `out` is a Uint8Array over the host's own buffer of `capacity` bytes,
// so the channel bytes cross the API in one piece. Returns null for a value that is not a
// dictionary of arrays, else the JSON text [name, length, name, length, ...] of the lists, whose
// bytes follow one another in `out`. The host checks that text before it trusts it.
constexpr const char* kByteListsSource = R"((function () {
    var isArray = Array.isArray;
    var stringify = JSON.stringify;
    return function (dictionary, out, capacity, limit) {
        var type = typeof dictionary;
        if (dictionary === null || (type !== 'object' && type !== 'function') ||
            isArray(dictionary)) {
            return null;
        }
        var names = [], lists = [], count = 0, key;
        for (key in dictionary) {
            var list = dictionary[key];
            if (!isArray(list)) {
                return null;
            }
            names[count] = key;
            lists[count] = list;
            count++;
        }
        var offset = 0, layout = '';
        for (var i = 0; i < count; i++) {
            var items = lists[i];
            var n = items.length >>> 0;
            if (n > limit) n = limit;
            if (n > capacity - offset) n = capacity - offset;
            for (var j = 0; j < n; j++) {
                var v = items[j];
                out[offset + j] = (typeof v === 'number' && v > 0) ? (v < 255 ? v : 255) : 0;
            }
            offset += n;
            layout += (i > 0 ? ',' : '') + stringify(names[i]) + ',' + n;
        }
        return '[' + layout + ']';
    };
})())";

// The helper's layout text, [name, length, ...]: each name with the length of its list, the
// lists lying one after the other in the byte buffer. Nothing unless every entry reads and the
// lengths fit the buffer.
std::optional<std::vector<std::pair<QString, std::size_t>>> readLayout(JSStringRef text,
                                                                       std::size_t capacity) {
    const auto layout = JsonRead::parseDocument(toQString(text).toUtf8());
    const QJsonArray* entries = layout ? std::get_if<QJsonArray>(&*layout) : nullptr;
    // Names and lengths come in pairs, so an odd number of entries cannot be a layout. An empty
    // array passes and gives an empty result, which is what a dictionary without members produces.
    if (entries == nullptr || entries->size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::pair<QString, std::size_t>> result;
    result.reserve(static_cast<std::size_t>(entries->size() / 2));
    std::size_t offset = 0;
    for (qsizetype i = 0; i < entries->size(); i += 2) {
        const QJsonValue name = entries->at(i);
        const std::optional<std::int64_t> length = JsonRead::exactInteger(entries->at(i + 1));
        // `offset` never exceeds `capacity`, because each accepted length fits what was left, so
        // the subtraction cannot wrap below zero. With a capacity of 10 and 8 bytes already taken,
        // a length of 2 is accepted and a length of 3 refuses the whole layout. The sign is tested
        // first, since a negative length cast to unsigned would become huge.
        if (!name.isString() || !length || *length < 0 ||
            static_cast<std::uint64_t>(*length) > capacity - offset) {
            return std::nullopt;
        }
        const auto count = static_cast<std::size_t>(*length);
        result.emplace_back(name.toString(), count);
        offset += count;
    }
    return result;
}

} // namespace

namespace detail {

// The shared state behind a context. It is held by shared pointer, and its destructor releases the
// engine's objects by hand, in an order that matters.
struct JsContextCore {
    // Member names the host asks for again and again ("low", "dmx", "length", …) are made into
    // engine strings once; bounded, so that names made at run time cannot grow it without end.
    static constexpr std::size_t kMaxNames = 512;

    // Being transparent, together with `std::equal_to<>`, this lets the table be searched with a
    // string view, so finding a known name builds no `std::string`.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };

    JSContextGroupRef group = nullptr;
    JSGlobalContextRef context = nullptr;
    JSObjectRef byteLists = nullptr;  // protected
    JSObjectRef byteBuffer = nullptr; // protected; a view of `bytes`
    // The engine only looks into this memory and never frees it. As a member it is destroyed after
    // the destructor's body, which is where the context and group are released.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::unordered_map<std::string, JSStringRef, NameHash, std::equal_to<>> names;
    // How many `JsBatch`es are open; while one is, this thread holds the API lock.
    int batchDepth = 0;
    // The byte-list layout text last read and what it said, kept because a show's universes and
    // their lengths rarely change from one step to the next.
    JSStringRef lastLayout = nullptr;
    // Belongs to `lastLayout` and is replaced or cleared together with it. If the two came apart,
    // a matching text would hand out the wrong names and lengths.
    std::vector<std::pair<QString, std::size_t>> lastLayoutEntries;

    // The engine string of a member name; the core keeps it.
    JSStringRef name(const char* utf8) {
        const std::string_view key(utf8);
        if (const auto found = names.find(key); found != names.end()) {
            return found->second;
        }
        JSStringRef made = JSStringCreateWithUTF8CString(utf8);
        // A full table is emptied completely instead of dropping single entries: the 513th
        // distinct name releases the 512 before it and starts the table again with itself alone. A
        // string returned earlier may therefore be released by a later call, so callers use it at
        // once and do not store it. The new string is not in the table yet and survives the
        // clearing.
        if (names.size() >= kMaxNames) {
            for (auto& [text, string] : names) {
                JSStringRelease(string);
            }
            names.clear();
        }
        names.emplace(std::string(key), made);
        return made;
    }

    // Unprotecting needs a live context, so both protected objects are let go before the context,
    // and the context before its group. Either object may be null when its creation failed in the
    // constructor of `JsContext`.
    ~JsContextCore() {
        for (auto& [text, string] : names) {
            JSStringRelease(string);
        }
        if (lastLayout != nullptr) {
            JSStringRelease(lastLayout);
        }
        if (byteLists != nullptr) {
            JSValueUnprotect(context, byteLists);
        }
        if (byteBuffer != nullptr) {
            JSValueUnprotect(context, byteBuffer);
        }
        JSGlobalContextRelease(context);
        JSContextGroupRelease(group);
        // `bytes` goes last: the view into it died with the group's heap.
    }

    // One flushed line on standard output per script exception.
    void report(JSValueRef exception) const {
        QString text;
        JSValueRef nested = nullptr;
        // Turning the exception into text can itself raise, for instance when its `toString`
        // throws. The second exception is caught in `nested` and dropped, and the line is then
        // printed with nothing after the prefix.
        if (JSStringRef string = JSValueToStringCopy(context, exception, &nested)) {
            text = toQString(string);
            JSStringRelease(string);
        }
        // Line breaks become spaces so that one exception stays one line for whoever reads the
        // output. A message "a\r\nb" is printed with two spaces between the letters.
        text.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QByteArray line = QByteArrayLiteral("JSC error: ") + text.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
    }
};

} // namespace detail

namespace {

// Around every call that runs script code: inside a batch, the lock is let go for the call's
// length, so the engine drains its job queue when the call returns, as it does outside a batch.
// A batch thus changes nothing the script can see; it only spares the host's own reads, writes
// and value bookkeeping between calls a lock round each.
class ScriptRun final {
public:
    explicit ScriptRun(detail::JsContextCore& core) : core_(core) {
        // One unlock is enough however deep the batches nest, because only the outermost one took
        // the lock. The depth must be the same when the destructor runs, or lock and unlock would
        // no longer pair up.
        if (core_.batchDepth > 0) {
            JSUnlock(core_.context);
        }
    }
    ~ScriptRun() {
        if (core_.batchDepth > 0) {
            JSLock(core_.context);
        }
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

private:
    detail::JsContextCore& core_;
};

} // namespace

// JsBatch

JsBatch::JsBatch(const JsContext& context) : core_(context.core_) {
    // The count is tested before it rises, so only the step from 0 to 1 takes the lock. Inner
    // batches merely count, and the lock goes when the last open batch ends.
    if (core_->batchDepth++ == 0) {
        JSLock(core_->context);
    }
}

JsBatch::~JsBatch() {
    // `core_` is released after this body, so the context is still alive at the unlock even if
    // this batch was its last holder.
    if (--core_->batchDepth == 0) {
        JSUnlock(core_->context);
    }
}

// JsValue

JsValue::JsValue(std::shared_ptr<detail::JsContextCore> core, const void* value)
    : core_(std::move(core)), value_(value) {
    // The protection keeps the garbage collector from freeing the value while only C++ memory
    // refers to it, where the collector does not look.
    if (value_ != nullptr) {
        JSValueProtect(core_->context, static_cast<JSValueRef>(value_));
    } else {
        // A value that holds nothing also lets go of the core, so it does not keep a context
        // alive. The methods therefore test `hasValue()` before they touch `core_`, which is null
        // in that case.
        core_.reset();
    }
}

JsValue::JsValue(const JsValue& other) : core_(other.core_), value_(other.value_) {
    if (value_ != nullptr) {
        JSValueProtect(core_->context, static_cast<JSValueRef>(value_));
    }
}

// The protection moves along with the pointer, so no engine call is needed. The source is left
// without a value, and its destructor then has nothing to unprotect.
JsValue::JsValue(JsValue&& other) noexcept
    : core_(std::move(other.core_)), value_(std::exchange(other.value_, nullptr)) {}

JsValue& JsValue::operator=(const JsValue& other) {
    if (this != &other) {
        // The copy takes its own protection before the old value gives up its one. An engine value
        // that both sides share thus never drops to zero protections in between.
        JsValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsValue& JsValue::operator=(JsValue&& other) noexcept {
    if (this != &other) {
        // The old value is unprotected while `core_` still points to its own context. Assigning
        // `core_` first could destroy that context, or pair the old value with a different one.
        if (value_ != nullptr) {
            JSValueUnprotect(core_->context, static_cast<JSValueRef>(value_));
        }
        core_ = std::move(other.core_);
        value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
}

JsValue::~JsValue() {
    // This runs before the member `core_` is released, so the context is still there even when
    // this value is its last holder.
    if (value_ != nullptr) {
        JSValueUnprotect(core_->context, static_cast<JSValueRef>(value_));
    }
}

namespace {

JSValueRef ref(const void* value) {
    return static_cast<JSValueRef>(value);
}

} // namespace

bool JsValue::isUndefined() const {
    return hasValue() && JSValueIsUndefined(core_->context, ref(value_));
}

bool JsValue::isNull() const {
    return hasValue() && JSValueIsNull(core_->context, ref(value_));
}

bool JsValue::isMissing() const {
    if (!hasValue()) {
        return true;
    }
    const JSType type = JSValueGetType(core_->context, ref(value_));
    return type == kJSTypeUndefined || type == kJSTypeNull;
}

bool JsValue::isNumber() const {
    return hasValue() && JSValueIsNumber(core_->context, ref(value_));
}

bool JsValue::isString() const {
    return hasValue() && JSValueIsString(core_->context, ref(value_));
}

bool JsValue::isBoolean() const {
    return hasValue() && JSValueIsBoolean(core_->context, ref(value_));
}

bool JsValue::isObject() const {
    return hasValue() && JSValueIsObject(core_->context, ref(value_));
}

bool JsValue::isArray() const {
    return hasValue() && JSValueIsArray(core_->context, ref(value_));
}

double JsValue::toNumber() const {
    if (!hasValue()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    JSValueRef exception = nullptr;
    // For an object this may run the script's `valueOf` or `toString`. What they throw is
    // reported, and the caller sees NaN, the same as for text that is not a number.
    const double number = JSValueToNumber(core_->context, ref(value_), &exception);
    if (exception != nullptr) {
        core_->report(exception);
        return std::numeric_limits<double>::quiet_NaN();
    }
    return number;
}

bool JsValue::toBool() const {
    // Truthiness runs no script code and cannot raise, so there is no exception to collect here.
    return hasValue() && JSValueToBoolean(core_->context, ref(value_));
}

std::int32_t JsValue::toInt32() const {
    const double number = toNumber();
    // NaN and the infinities must leave here, since `fmod` would turn an infinity into NaN and
    // casting NaN to an integer is undefined.
    if (!std::isfinite(number)) {
        return 0;
    }
    // ToInt32: truncate, then wrap modulo 2^32 into the signed range.
    const double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    // A negative remainder is lifted by 2^32 first, so the cast to unsigned is in range. -1.5
    // truncates to -1, becomes 4294967295 and ends as -1; 2147483648 stays as it is and ends as
    // -2147483648.
    const auto bits = static_cast<std::uint32_t>(
        static_cast<std::int64_t>(wrapped < 0 ? wrapped + 4294967296.0 : wrapped));
    return static_cast<std::int32_t>(bits);
}

QString JsValue::toString() const {
    if (!hasValue()) {
        return {};
    }
    JSValueRef exception = nullptr;
    JSStringRef string = JSValueToStringCopy(core_->context, ref(value_), &exception);
    if (exception != nullptr) {
        core_->report(exception);
        return {};
    }
    if (string == nullptr) {
        return {};
    }
    QString text = toQString(string);
    JSStringRelease(string);
    return text;
}

JsValue JsValue::member(const char* name) const {
    if (!hasValue()) {
        return {};
    }
    return memberNamed(core_->name(name));
}

JsValue JsValue::member(const QString& name) const {
    if (!hasValue()) {
        return {};
    }
    // Names given as a QString are converted for this one read and stay out of the core's table,
    // so keys that vary with the data do not push out the fixed ones.
    JsString key(name);
    return memberNamed(key.get());
}

JsValue JsValue::memberNamed(void* name) const {
    JSContextRef ctx = core_->context;
    JSValueRef exception = nullptr;
    // Only undefined and null fail to become objects; their members read as undefined, quietly.
    JSObjectRef object = JSValueToObject(ctx, ref(value_), &exception);
    if (exception != nullptr) {
        return JsValue(core_, JSValueMakeUndefined(ctx));
    }
    // The conversion above wraps primitives, so members of strings and numbers can be read too:
    // `length` of the string "abc" gives 3. A getter may run here, and `outcome` reports what it
    // throws.
    JSValueRef result =
        JSObjectGetProperty(ctx, object, static_cast<JSStringRef>(name), &exception);
    return outcome(result, exception);
}

JsValue JsValue::element(std::uint32_t index) const {
    if (!hasValue()) {
        return {};
    }
    JSContextRef ctx = core_->context;
    JSValueRef exception = nullptr;
    JSObjectRef object = JSValueToObject(ctx, ref(value_), &exception);
    if (exception != nullptr) {
        return JsValue(core_, JSValueMakeUndefined(ctx));
    }
    JSValueRef result = JSObjectGetPropertyAtIndex(ctx, object, index, &exception);
    return outcome(result, exception);
}

void JsValue::setMember(const char* name, const JsValue& value) const {
    // Unlike reading, writing does not go through wrapped primitives: a property set on a
    // temporary wrapper would be lost. A `value` that holds nothing is not written as undefined;
    // the member simply keeps what it had.
    if (!hasValue() || !value.hasValue() || !isObject()) {
        return;
    }
    JSContextRef ctx = core_->context;
    JSValueRef exception = nullptr;
    JSObjectRef object = JSValueToObject(ctx, ref(value_), &exception);
    if (exception == nullptr) {
        JSObjectSetProperty(ctx, object, core_->name(name), ref(value.value_),
                            kJSPropertyAttributeNone, &exception);
    }
    if (exception != nullptr) {
        core_->report(exception);
    }
}

QStringList JsValue::memberNames() const {
    if (!isObject()) {
        return {};
    }
    JSContextRef ctx = core_->context;
    // `isObject()` has passed, so this conversion returns the object itself and cannot raise,
    // which is why no exception is asked for.
    JSObjectRef object = JSValueToObject(ctx, ref(value_), nullptr);
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
    const size_t count = JSPropertyNameArrayGetCount(names);
    QStringList result;
    result.reserve(static_cast<qsizetype>(count));
    for (size_t i = 0; i < count; ++i) {
        // The name is borrowed from the array and must be copied before the array is released
        // below.
        result.append(toQString(JSPropertyNameArrayGetNameAtIndex(names, i)));
    }
    JSPropertyNameArrayRelease(names);
    return result;
}

JsValue JsValue::construct() const {
    if (!hasValue()) {
        return {};
    }
    JSContextRef ctx = core_->context;
    JSValueRef exception = nullptr;
    JSObjectRef object = JSValueToObject(ctx, ref(value_), &exception);
    JSObjectRef result = nullptr;
    if (exception == nullptr) {
        // A value that is not a constructor gives no value and prints nothing. Undefined and null
        // have already failed the conversion above, so they are reported and yield undefined.
        if (!JSObjectIsConstructor(ctx, object)) {
            return {};
        }
        const ScriptRun run(*core_);
        result = JSObjectCallAsConstructor(ctx, object, 0, nullptr, &exception);
    }
    return outcome(result, exception);
}

JsValue JsValue::call(std::initializer_list<JsValue> arguments) const {
    if (!hasValue()) {
        return {};
    }
    JSValueRef exception = nullptr;
    JSObjectRef function = JSValueToObject(core_->context, ref(value_), &exception);
    if (exception != nullptr) {
        return outcome(nullptr, exception);
    }
    return invoke(function, nullptr, arguments);
}

JsValue JsValue::callMethod(const char* name, std::initializer_list<JsValue> arguments) const {
    if (!hasValue()) {
        return {};
    }
    JSContextRef ctx = core_->context;
    JSValueRef exception = nullptr;
    // Each step raises for undefined or null, as `value.name(...)` would in the script.
    JSObjectRef self = JSValueToObject(ctx, ref(value_), &exception);
    JSValueRef member = nullptr;
    if (exception == nullptr) {
        member = JSObjectGetProperty(ctx, self, core_->name(name), &exception);
    }
    JSObjectRef function = nullptr;
    if (exception == nullptr) {
        // A member that does not exist reads as undefined and raises a TypeError here, so the call
        // reports it and yields undefined. A member holding the number 5 is wrapped instead, gets
        // as far as `invoke`, fails the function test there and gives no value, without a printed
        // line.
        function = JSValueToObject(ctx, member, &exception);
    }
    if (exception != nullptr) {
        return outcome(nullptr, exception);
    }
    return invoke(function, self, arguments);
}

JsValue JsValue::invoke(void* function, void* self,
                        std::initializer_list<JsValue> arguments) const {
    JSContextRef ctx = core_->context;
    auto* callee = static_cast<JSObjectRef>(function);
    if (!JSObjectIsFunction(ctx, callee)) {
        return {};
    }
    // Up to four arguments stay on the stack without an allocation. The pointers are only
    // borrowed; the `JsValue`s in `arguments` keep them protected until the call is over.
    QVarLengthArray<JSValueRef, 4> refs;
    for (const JsValue& argument : arguments) {
        // An argument with no value is passed as undefined.
        refs.append(argument.hasValue() ? ref(argument.value_) : JSValueMakeUndefined(ctx));
    }
    JSValueRef exception = nullptr;
    JSValueRef result = nullptr;
    {
        // The inner block ends the unlocked stretch as soon as the call returns, so an open batch
        // holds the lock again before the result is protected or an exception is printed.
        const ScriptRun run(*core_);
        result =
            JSObjectCallAsFunction(ctx, callee, static_cast<JSObjectRef>(self),
                                   static_cast<size_t>(refs.size()), refs.constData(), &exception);
    }
    return outcome(result, exception);
}

JsValue JsValue::outcome(const void* result, const void* exception) const {
    // The exception is looked at first, because the result means nothing once one was raised.
    // Without an exception a null result passes through and becomes a `JsValue` with no value,
    // which callers can tell from undefined.
    if (exception != nullptr) {
        core_->report(ref(exception));
        return JsValue(core_, JSValueMakeUndefined(core_->context));
    }
    return JsValue(core_, result);
}

std::optional<QJsonValue> JsValue::toJson() const {
    if (!hasValue()) {
        return std::nullopt;
    }
    JSValueRef exception = nullptr;
    JSStringRef text = JSValueCreateJSONString(core_->context, ref(value_), 0, &exception);
    if (exception != nullptr) {
        core_->report(exception);
        return std::nullopt;
    }
    // Null without an exception means the value has no JSON form, as with undefined or a function,
    // so nothing is printed.
    if (text == nullptr) {
        return std::nullopt;
    }
    // Wrapped in an array so that bare scalars read too.
    const QByteArray json = '[' + toQString(text).toUtf8() + ']';
    JSStringRelease(text);
    const auto document = JsonRead::parseDocument(json);
    const QJsonArray* wrapper = document ? std::get_if<QJsonArray>(&*document) : nullptr;
    // The wrapper must come back as an array of exactly one element. The number 5 is read as "[5]"
    // and its element 0 is returned.
    if (wrapper == nullptr || wrapper->size() != 1) {
        return std::nullopt;
    }
    return wrapper->at(0);
}

// JsContext

JsContext::JsContext(double executionTimeLimitSeconds)
    : core_(std::make_shared<detail::JsContextCore>()) {
    core_->group = JSContextGroupCreate();
    // The limit belongs to the group and is set before the context exists, so it covers the
    // helper's evaluation below as well as later calls.
    JSContextGroupSetExecutionTimeLimit(core_->group, executionTimeLimitSeconds, shouldTerminate,
                                        nullptr);
    core_->context = JSGlobalContextCreateInGroup(core_->group, nullptr);

    JSContextRef ctx = core_->context;
    JsString source(kByteListsSource);
    JSValueRef helper = JSEvaluateScript(ctx, source.get(), nullptr, nullptr, 1, nullptr);
    // If the helper cannot be made, the pointer stays null and the context remains usable; only
    // `byteListMembers` then answers with nothing.
    if (helper != nullptr && JSValueIsObject(ctx, helper)) {
        core_->byteLists = JSValueToObject(ctx, helper, nullptr);
        JSValueProtect(ctx, core_->byteLists);
    }
    core_->bytes = std::make_unique<std::uint8_t[]>(kMaxTotalBytes);
    // The typed array is a view of the core's own memory, with no deallocator given, so what the
    // helper writes is readable in `bytes` without a copy. The memory must not be moved or freed
    // while the context lives.
    core_->byteBuffer =
        JSObjectMakeTypedArrayWithBytesNoCopy(ctx, kJSTypedArrayTypeUint8Array, core_->bytes.get(),
                                              kMaxTotalBytes, nullptr, nullptr, nullptr);
    if (core_->byteBuffer != nullptr) {
        JSValueProtect(ctx, core_->byteBuffer);
    }
}

// This gives up only the context's share of the core. Values and batches still held elsewhere keep
// the engine alive and go on working.
JsContext::~JsContext() = default;

JsValue JsContext::wrap(const void* value) const {
    return JsValue(core_, value);
}

void JsContext::definePerformanceNow() {
    JSContextRef ctx = core_->context;
    JSObjectRef performance = JSObjectMake(ctx, nullptr, nullptr);
    JsString nowName("now");
    JSObjectRef now = JSObjectMakeFunctionWithCallback(ctx, nowName.get(), performanceNow);
    // No exception is asked for, because the object was just made and has no setters. The write to
    // the global object below can meet a property the script defined, so that one is checked.
    JSObjectSetProperty(ctx, performance, nowName.get(), now, kJSPropertyAttributeNone, nullptr);
    JsString performanceName("performance");
    JSValueRef exception = nullptr;
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), performanceName.get(), performance,
                        kJSPropertyAttributeNone, &exception);
    if (exception != nullptr) {
        core_->report(exception);
    }
}

JsValue JsContext::evaluate(const QString& script) {
    JSContextRef ctx = core_->context;
    JsString source(script);
    JSValueRef exception = nullptr;
    JSValueRef result = nullptr;
    {
        const ScriptRun run(*core_);
        result = JSEvaluateScript(ctx, source.get(), nullptr, nullptr, 1, &exception);
    }
    if (exception != nullptr) {
        core_->report(exception);
        return undefinedValue();
    }
    return wrap(result);
}

JsValue JsContext::parseJson(const QString& text) {
    JsString source(text);
    // The engine returns null for text that is not JSON, and wrapping null gives a `JsValue` with
    // no value. No exception is raised, so nothing is printed.
    return wrap(JSValueMakeFromJSONString(core_->context, source.get()));
}

JsValue JsContext::global() const {
    return wrap(JSContextGetGlobalObject(core_->context));
}

JsValue JsContext::undefinedValue() const {
    return wrap(JSValueMakeUndefined(core_->context));
}

JsValue JsContext::nullValue() const {
    return wrap(JSValueMakeNull(core_->context));
}

JsValue JsContext::number(double value) const {
    return wrap(JSValueMakeNumber(core_->context, value));
}

JsValue JsContext::boolean(bool value) const {
    return wrap(JSValueMakeBoolean(core_->context, value));
}

JsValue JsContext::string(const QString& value) const {
    JsString text(value);
    return wrap(JSValueMakeString(core_->context, text.get()));
}

JsValue JsContext::newObject() const {
    return wrap(JSObjectMake(core_->context, nullptr, nullptr));
}

JsValue JsContext::fromJson(const QJsonValue& value) {
    // Scalars are made directly. Arrays and objects go through compact JSON text, so the engine
    // builds the whole tree in one call instead of one call for each member.
    switch (value.type()) {
    case QJsonValue::Null:
        return nullValue();
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Array:
        return parseJson(
            QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Object:
        return parseJson(
            QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Undefined:
        break;
    }
    return undefinedValue();
}

std::optional<JsContext::ByteLists> JsContext::byteListMembers(const JsValue& dictionary,
                                                               std::size_t maxPerList) {
    if (!dictionary.isObject() || core_->byteLists == nullptr || core_->byteBuffer == nullptr) {
        return std::nullopt;
    }
    JSContextRef ctx = core_->context;
    // The per-list limit is capped at the buffer's size, so even the largest `std::size_t` becomes
    // a number that a double holds exactly. The order must match the helper's parameters:
    // dictionary, out, capacity, limit.
    const JSValueRef arguments[] = {
        ref(dictionary.value_), core_->byteBuffer,
        JSValueMakeNumber(ctx, static_cast<double>(kMaxTotalBytes)),
        JSValueMakeNumber(ctx, static_cast<double>(std::min(maxPerList, kMaxTotalBytes)))};
    JSValueRef exception = nullptr;
    JSValueRef result = nullptr;
    {
        const ScriptRun run(*core_);
        result = JSObjectCallAsFunction(ctx, core_->byteLists, nullptr, 4, arguments, &exception);
    }
    if (exception != nullptr) {
        core_->report(exception);
        return std::nullopt;
    }
    // The helper returns null when the dictionary is an array or one of its members is not, and
    // that refusal is told apart from a layout here, by type.
    if (result == nullptr || !JSValueIsString(ctx, result)) {
        return std::nullopt;
    }
    JSStringRef text = JSValueToStringCopy(ctx, result, nullptr);
    if (text == nullptr) {
        return std::nullopt;
    }
    // Equal text means equal names and lengths, since the capacity is the same at each call, so
    // the parsing can be skipped. Only the layout is reused; the bytes are copied afresh below.
    if (core_->lastLayout == nullptr || !JSStringIsEqual(text, core_->lastLayout)) {
        std::optional<std::vector<std::pair<QString, std::size_t>>> entries =
            readLayout(text, kMaxTotalBytes);
        if (core_->lastLayout != nullptr) {
            JSStringRelease(core_->lastLayout);
            core_->lastLayout = nullptr;
        }
        // A layout that does not read leaves neither text nor entries behind, so the next call
        // parses again instead of matching against something half replaced.
        if (!entries) {
            JSStringRelease(text);
            core_->lastLayoutEntries.clear();
            return std::nullopt;
        }
        core_->lastLayout = text; // the reference made above passes to the core
        core_->lastLayoutEntries = std::move(*entries);
    } else {
        JSStringRelease(text);
    }
    ByteLists lists;
    lists.reserve(core_->lastLayoutEntries.size());
    std::size_t offset = 0;
    const std::uint8_t* bytes = core_->bytes.get();
    for (const auto& [name, count] : core_->lastLayoutEntries) {
        // The bytes are copied out because the next call overwrites the same buffer. With the
        // layout ["a",3,"b",2], "a" receives bytes 0 to 2 and "b" bytes 3 and 4, as `offset` moves
        // from 0 to 3.
        lists.emplace_back(name, std::vector<std::uint8_t>(bytes + offset, bytes + offset + count));
        offset += count;
    }
    return lists;
}

} // namespace harlune
