// A value or an error message: how readers, writers and checks report failure without exceptions.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace cfx {

struct Error {
    std::string message;
};

// Test it before use: value() and the operators throw std::bad_variant_access on a failure, and
// error() throws it on a success.
template <class T> class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function can return a plain value or an Error.
    Result(T value) : m_data(std::move(value)) {}
    Result(Error error) : m_data(std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    // A Result that is a temporary or has been moved gives its value up without a copy.
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(m_data).message; }

private:
    std::variant<T, Error> m_data;
};

// Success carries nothing; failure carries the message.
class [[nodiscard]] Status {
public:
    Status() = default;
    // The flag decides, not the text: an Error with an empty message is still a failure.
    Status(Error error) : m_failed(true), m_message(std::move(error.message)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_message; }

private:
    bool m_failed = false;
    std::string m_message;
};

} // namespace cfx
