#pragma once
// A password in memory: a fixed buffer of UTF-16 code units that never
// grows (so no copy is left behind by a reallocation) and is wiped when it
// is cleared or goes.

#include <QString>

#include <cstddef>

// libsodium is started once, from whichever thread asks first; false when
// it cannot be (then nothing may be encrypted or checked).
bool EnsureSodium();

class SecretBuffer {
public:
    // The longest password the program takes, in characters.
    static constexpr qsizetype kMaxChars = 256;

    explicit SecretBuffer(qsizetype capacity = kMaxChars);
    ~SecretBuffer();
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    // False (and the buffer left empty) when the text does not fit.
    bool assign(const char16_t* text, qsizetype length);
    bool assign(const QString& text) { return assign(reinterpret_cast<const char16_t*>(text.utf16()), text.size()); }
    bool assign(const SecretBuffer& other) { return assign(other.data(), other.size()); }
    // From UTF-16 in little-endian bytes (as the store keeps it).
    bool assignUtf16Le(const unsigned char* bytes, std::size_t count);
    // The text as little-endian UTF-16 bytes into out (2 * size() bytes).
    void toUtf16Le(unsigned char* out) const;
    void clear();

    const char16_t* data() const { return m_data; }
    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return m_capacity; }
    bool isEmpty() const { return m_size == 0; }
    bool equals(const SecretBuffer& other) const;

    // The text as UTF-8 into out (wiped by the caller), without a NUL;
    // the number of bytes, or -1 when out is too small or the text is not
    // valid UTF-16.
    qsizetype toUtf8(unsigned char* out, qsizetype outSize) const;

private:
    char16_t* m_data;
    qsizetype m_capacity;
    qsizetype m_size = 0;
};

// Bytes wiped when they go; for keys and decrypted text.
class WipedBytes {
public:
    explicit WipedBytes(std::size_t size);
    ~WipedBytes();
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    unsigned char* m_data;
    std::size_t m_size;
};
