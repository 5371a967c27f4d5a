/*
 * Secrets sit in zero-filled heap arrays whose size is fixed at construction, and libsodium
 * overwrites them before they are refilled or freed. Loading wipes the whole array first and sets
 * the length last, so refused input leaves an empty buffer, not the old secret. The conversions
 * out write to memory the caller supplies and has to size.
 */
#include "platform/security/secretbuffer.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

bool EnsureSodium()
{
    static std::once_flag once;
    static bool ready = false;
    // sodium_init gives 0 on first success and 1 when already started, so only a negative result
    // is a failure. Concurrent callers wait here for the first one; a failure is remembered, not
    // retried.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// A capacity of zero or less becomes one unit, so there is always an array to wipe.
SecretBuffer::SecretBuffer(qsizetype capacity)
    : m_data(new char16_t[std::size_t(capacity > 0 ? capacity : 1)]()), m_capacity(capacity > 0 ? capacity : 1)
{
}

SecretBuffer::~SecretBuffer()
{
    // A plain memset just before delete could be optimised away; sodium_memzero is not. The whole
    // capacity goes, not just the units in use.
    sodium_memzero(m_data, std::size_t(m_capacity) * sizeof(char16_t));
    delete[] m_data;
}

bool SecretBuffer::assign(const char16_t* text, qsizetype length)
{
    clear();
    if (length < 0 || length > m_capacity)
        return false;
    if (length > 0)
        std::memmove(m_data, text, std::size_t(length) * sizeof(char16_t));
    m_size = length;
    return true;
}

bool SecretBuffer::assignUtf16Le(const unsigned char* bytes, std::size_t count)
{
    clear();
    if (count % 2 != 0 || qsizetype(count / 2) > m_capacity)
        return false;
    // Low byte first whatever the processor's own order: AC 20 becomes 0x20AC.
    for (std::size_t i = 0; i < count / 2; ++i)
        m_data[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    m_size = qsizetype(count / 2);
    return true;
}

void SecretBuffer::toUtf16Le(unsigned char* out) const
{
    for (qsizetype i = 0; i < m_size; ++i) {
        out[2 * i] = static_cast<unsigned char>(m_data[i] & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(m_data[i] >> 8);
    }
}

void SecretBuffer::clear()
{
    sodium_memzero(m_data, std::size_t(m_capacity) * sizeof(char16_t));
    m_size = 0;
}

bool SecretBuffer::equals(const SecretBuffer& other) const
{
    if (m_size != other.m_size)
        return false;
    // sodium_memcmp takes the same time wherever the first difference lies.
    return m_size == 0 || sodium_memcmp(m_data, other.m_data, std::size_t(m_size) * sizeof(char16_t)) == 0;
}

qsizetype SecretBuffer::toUtf8(unsigned char* out, qsizetype outSize) const
{
    // By hand: QString and QByteArray would leave copies that nobody wipes.
    qsizetype n = 0;
    const auto put = [&](unsigned char byte) {
        if (n >= outSize)
            return false;
        out[n++] = byte;
        return true;
    };
    for (qsizetype i = 0; i < m_size; ++i) {
        char32_t c = m_data[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= m_size || m_data[i + 1] < 0xDC00 || m_data[i + 1] > 0xDFFF)
                return -1;
            // Joins a surrogate pair and steps past its low half: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (m_data[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return -1;
        }
        bool ok = true;
        if (c < 0x80) {
            ok = put(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            ok = put(static_cast<unsigned char>(0xC0 | (c >> 6))) && put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
            ok = put(static_cast<unsigned char>(0xE0 | (c >> 12)))
                 && put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)))
                 && put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else {
            ok = put(static_cast<unsigned char>(0xF0 | (c >> 18)))
                 && put(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)))
                 && put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)))
                 && put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
        // Bytes already written stay in out, so it needs wiping after a failure too.
        if (!ok)
            return -1;
    }
    return n;
}

WipedBytes::WipedBytes(std::size_t size) : m_data(new unsigned char[size ? size : 1]()), m_size(size) {}

WipedBytes::~WipedBytes()
{
    sodium_memzero(m_data, m_size ? m_size : 1);
    delete[] m_data;
}
