// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <utility>
#include <variant>

// Why an operation gave no value.
struct Failure
{
    enum class Kind
    {
        NotFound, // nothing matched what was asked for
        Refused,  // the input was not acceptable
        Storage,  // the database failed or did not answer in time
    };
    Kind kind = Kind::Storage;
    QString cause; // one line, for the log or the operator
};

// The value of an operation that has none to give.
struct Done
{};

// One shape for every operation of the store: its value, or the failure with its cause.
// (std::expected is C++23; this is the part of it the server needs.)
template <typename T = Done> class Result
{
public:
    Result(T value) : state(std::move(value)) {}           // NOLINT(google-explicit-constructor)
    Result(Failure failure) : state(std::move(failure)) {} // NOLINT(google-explicit-constructor)

    bool ok() const { return state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &operator*() const { return std::get<0>(state); }
    T &operator*() { return std::get<0>(state); }
    const T *operator->() const { return &std::get<0>(state); }
    const Failure &failure() const { return std::get<1>(state); }

private:
    std::variant<T, Failure> state;
};

inline Failure StorageFailure(const QString &what, const QString &reason)
{
    return {Failure::Kind::Storage, what + QStringLiteral(": ") + reason.simplified()};
}

inline Failure Refusal(const QString &reason)
{
    return {Failure::Kind::Refused, reason};
}
