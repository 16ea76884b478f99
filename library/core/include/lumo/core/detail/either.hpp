// Either<A, B>: the tagged storage under Option and Result. Trivially copyable when both sides
// are, so that small results (fmt::Result, Option<usize>) travel in registers; otherwise its
// special members copy, move and destroy the live side. EitherOf<A, B> picks the form without a
// tag where one side carries nothing and the other has a niche (Niche<T>).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/detail/construct.hpp>

#include <new>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::core::detail {

struct Nothing {
    constexpr bool operator==(const Nothing&) const { return true; }
};
struct InA {};
struct InB {};

struct Raw {};

// The union of both sides; its destructor does nothing (the owner destroys the live side), and
// it is trivial when both sides are trivially copyable.
template <class A, class B, bool Trivial>
union Storage {
    A a;
    B b;
    template <class... X>
    constexpr Storage(InA, X&&... x) : a(static_cast<X&&>(x)...) {}
    template <class... X>
    constexpr Storage(InB, X&&... x) : b(static_cast<X&&>(x)...) {}
    constexpr Storage(Raw) {}
};
template <class A, class B>
union Storage<A, B, false> {
    A a;
    B b;
    template <class... X>
    constexpr Storage(InA, X&&... x) : a(static_cast<X&&>(x)...) {}
    template <class... X>
    constexpr Storage(InB, X&&... x) : b(static_cast<X&&>(x)...) {}
    constexpr Storage(Raw) {}
    constexpr Storage(const Storage&) {}
    constexpr ~Storage() {}
};

// The tag and the union, with the constructors both kinds of Either share.
template <class A, class B, bool Trivial>
struct EitherFields {
    bool is_a;
    Storage<A, B, Trivial> storage;
    template <class... X>
    constexpr EitherFields(InA t, X&&... x) : is_a(true), storage(t, static_cast<X&&>(x)...) {}
    template <class... X>
    constexpr EitherFields(InB t, X&&... x) : is_a(false), storage(t, static_cast<X&&>(x)...) {}
    constexpr EitherFields(Raw, bool a) : is_a(a), storage(Raw{}) {}
    constexpr bool holds_a() const { return is_a; }
};

template <class A, class B, bool Trivial = ::std::is_trivially_copyable_v<A> && ::std::is_trivially_copyable_v<B>>
struct Either : EitherFields<A, B, true> {
    using EitherFields<A, B, true>::EitherFields;
    constexpr void destroy() {}
};

template <class A, class B>
struct Either<A, B, false> : EitherFields<A, B, false> {
    using Base = EitherFields<A, B, false>;
    using Base::Base;
    using Base::is_a;
    using Base::storage;

    constexpr Either(const Either& o) : Base(Raw{}, o.is_a) { construct_from(o); }
    constexpr Either(Either&& o) noexcept : Base(Raw{}, o.is_a) { construct_from(static_cast<Either&&>(o)); }
    // Assignment takes (or copies) the source before it destroys the live side, which may own
    // the source (`opt = static_cast<Option&&>(opt->next)`, `opt = opt->next`).
    constexpr Either& operator=(const Either& o) {
        if (this != &o) {
            Either copy(o);
            destroy();
            construct_from(static_cast<Either&&>(copy));
        }
        return *this;
    }
    constexpr Either& operator=(Either&& o) noexcept {
        if (this != &o) {
            Either taken(static_cast<Either&&>(o));
            destroy();
            construct_from(static_cast<Either&&>(taken));
        }
        return *this;
    }
    constexpr ~Either() { destroy(); }

    // destroy(): ends the live side's lifetime; the storage is then raw until reconstructed.
    constexpr void destroy() {
        if (is_a) storage.a.~A();
        else storage.b.~B();
    }

private:
    // Requires: the storage is raw. construct_at, not placement new, so that copies and moves
    // work in constant evaluation too.
    constexpr void construct_from(const Either& o) {
        is_a = o.is_a;
        if (o.is_a) ::std::construct_at(&storage.a, o.storage.a);
        else ::std::construct_at(&storage.b, o.storage.b);
    }
    constexpr void construct_from(Either&& o) {
        is_a = o.is_a;
        if (o.is_a) ::std::construct_at(&storage.a, static_cast<A&&>(o.storage.a));
        else ::std::construct_at(&storage.b, static_cast<B&&>(o.storage.b));
    }
};

// Niche<T>: a type with a value that no real T takes (a descriptor of -1, an error word of 0)
// specializes this with `static constexpr bool value = true`, `static constexpr T none()` (that
// value) and `static constexpr bool is_none(const T&)`. An Option of it, or a Result of nothing
// or it, is then the T alone: the niche stands for the side that carries nothing.
template <class T>
struct Niche {
    static constexpr bool value = false;
};

// NicheEither<T, ValueIsA>: the T alone; the side that carries nothing is T's niche. ValueIsA:
// T is the A side (Option<T>); otherwise the B side (Result<void, E>). The T's own special
// members copy, move and destroy it, niche or not.
template <class T, bool ValueIsA>
struct NicheEither;
template <class T>
struct NicheEither<T, true> {
    struct Slot {
        T a;
    } storage;
    template <class... X>
    constexpr NicheEither(InA, X&&... x) : storage{T(static_cast<X&&>(x)...)} {}
    constexpr NicheEither(InB) : storage{Niche<T>::none()} {}
    constexpr bool holds_a() const { return !Niche<T>::is_none(storage.a); }
};
template <class T>
struct NicheEither<T, false> {
    struct Slot {
        T b;
    } storage;
    constexpr NicheEither(InA) : storage{Niche<T>::none()} {}
    template <class... X>
    constexpr NicheEither(InB, X&&... x) : storage{T(static_cast<X&&>(x)...)} {}
    constexpr bool holds_a() const { return Niche<T>::is_none(storage.b); }
};

template <class A, class B>
struct EitherSelect {
    using type = Either<A, B>;
};
template <class A>
    requires(Niche<A>::value)
struct EitherSelect<A, Nothing> {
    using type = NicheEither<A, true>;
};
template <class B>
    requires(Niche<B>::value)
struct EitherSelect<Nothing, B> {
    using type = NicheEither<B, false>;
};
// EitherOf<A, B>: what Option and Result store.
template <class A, class B>
using EitherOf = typename EitherSelect<A, B>::type;

}  // namespace lumo::core::detail

