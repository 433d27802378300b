#pragma once
// A value or the error that stopped it, for fallible operations whose caller must look at the
// outcome. Errors are usually enumerations (or variants of them) that carry the English sentence
// the user reads. A small stand-in for C++23's std::expected.
//
// Return a value as is, and an error as `unexpected(error)`:
//     Expected<int, ParseError> parse(...) { ...; return unexpected(ParseError::empty); }

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace harlune {

template <class E> struct Unexpected { E error; };

template <class E> Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return {std::forward<E>(error)};
}

template <class T, class E> class [[nodiscard]] Expected {
public:
    using value_type = T;
    using error_type = E;

    template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Expected>)Expected(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    // Any error that E can be made from: an enumeration case into a variant of error kinds.
    template <class G>
    requires std::is_constructible_v<E, const G&> Expected(const Unexpected<G>& failure)
        : state_(std::in_place_index<1>, failure.error) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> Expected(Unexpected<G>&& failure)
        : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool hasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Precondition for these four: hasValue() (error() for the last two).
    T& value() & { return checked<0>(); }
    const T& value() const& { return checked<0>(); }
    T&& value() && { return std::move(checked<0>()); }
    const E& error() const& { return checked<1>(); }
    E& error() & { return checked<1>(); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    template <class U> T valueOr(U&& fallback) const& {
        return hasValue() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

    bool operator==(const Expected&) const = default;

private:
    template <std::size_t I> auto& checked() {
        assert(state_.index() == I);
        return std::get<I>(state_);
    }
    template <std::size_t I> const auto& checked() const {
        assert(state_.index() == I);
        return std::get<I>(state_);
    }

    std::variant<T, E> state_;
};

} // namespace harlune
