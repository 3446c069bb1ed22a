#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>

// RC4 as published: no bytes of the keystream are dropped. The encrypted data files use it.
class Rc4 {
public:
    explicit Rc4(const QByteArray& key);
    // Encrypts or decrypts in place, continuing one keystream over successive calls.
    void Apply(QByteArray& data);

private:
    std::array<std::uint8_t, 256> m_state{};
    std::uint8_t m_i = 0;
    std::uint8_t m_j = 0;
};
