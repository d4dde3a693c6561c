#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace dra {

// The error of a fallible function: a reason a person can read (it may go into a box or the run
// log as it stands) and, where the cause was a system call, its errno (0 otherwise).
struct Error {
    QString reason;
    int code = 0;
};

// What a fallible function returns: a value, or an error with its reason. Test with ok() (or
// as a bool) before taking value(). E is the error's type where the caller tells its kinds apart
// (an enum of the ways a device command fails); error() means nothing on success.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(E error) : m_error(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const E& error() const { return m_error; }

private:
    std::optional<T> m_value;
    E m_error{};
};

// A fallible function that returns nothing but success.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : m_failed(true), m_error(std::move(error)) {}  // NOLINT

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return m_error; }

private:
    bool m_failed = false;
    E m_error{};
};

// Builds the error of a Result: return fail(tr("...")).
inline Error fail(QString reason, int code = 0) {
    return Error{std::move(reason), code};
}

}  // namespace dra
