#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A stored name: one byte per unit (ASCII names, nearly all real ones) or UTF-16; a
// reference says which. Loops over millions of names
// call Visit, which hands the units over as the one type or the other.
class NameRef {
public:
    NameRef() = default;
    NameRef(const uint8_t* bytes, size_t length) : m_data(bytes), m_length(length), m_wide(false) {}
    NameRef(const char16_t* units, size_t length) : m_data(units), m_length(length), m_wide(true) {}
    explicit NameRef(std::u16string_view text) : NameRef(text.data(), text.size()) {}

    size_t size() const { return m_length; }
    bool empty() const { return m_length == 0; }
    // Kept as UTF-16.
    bool wide() const { return m_wide; }
    const void* data() const { return m_data; }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(m_data); }
    const char16_t* units() const { return static_cast<const char16_t*>(m_data); }
    char16_t operator[](size_t i) const { return m_wide ? units()[i] : char16_t(bytes()[i]); }

    // f(const uint8_t*, length) or f(const char16_t*, length).
    template <typename F> decltype(auto) Visit(F&& f) const {
        return m_wide ? f(units(), m_length) : f(bytes(), m_length);
    }

    NameRef substr(size_t from) const {
        if (from > m_length) from = m_length;
        return m_wide ? NameRef(units() + from, m_length - from) : NameRef(bytes() + from, m_length - from);
    }
    // Position of the last unit c, or npos.
    size_t rfind(char16_t c) const {
        for (size_t i = m_length; i-- > 0;)
            if ((*this)[i] == c) return i;
        return std::u16string_view::npos;
    }

    void AppendTo(std::u16string& out) const {
        if (m_wide) {
            out.append(units(), m_length);
            return;
        }
        const size_t at = out.size();
        out.resize(at + m_length);
        for (size_t i = 0; i < m_length; ++i) out[at + i] = bytes()[i];
    }
    std::u16string ToString() const {
        std::u16string out;
        AppendTo(out);
        return out;
    }

    bool operator==(std::u16string_view text) const {
        if (text.size() != m_length) return false;
        if (m_wide) return std::memcmp(units(), text.data(), m_length * sizeof(char16_t)) == 0;
        for (size_t i = 0; i < m_length; ++i)
            if (text[i] != bytes()[i]) return false;
        return true;
    }
    bool operator==(const NameRef& other) const {
        if (other.m_length != m_length) return false;
        for (size_t i = 0; i < m_length; ++i)
            if ((*this)[i] != other[i]) return false;
        return true;
    }

private:
    const void* m_data = nullptr;
    size_t m_length = 0;
    bool m_wide = false;
};
