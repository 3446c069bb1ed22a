/*
 * Implements the RC4 key schedule and keystream: the constructor permutes the 256-byte state by
 * the key, and each Apply call advances the same two indices, so successive calls continue one
 * stream.
 */
#include "xml/Rc4.h"

#include <utility>

Rc4::Rc4(const QByteArray& key) {
    for (int i = 0; i < 256; ++i)
        m_state[size_t(i)] = std::uint8_t(i);
    // An empty key leaves the state as the identity permutation.
    if (key.isEmpty())
        return;
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = std::uint8_t(j + m_state[size_t(i)] + std::uint8_t(key[i % key.size()]));
        std::swap(m_state[size_t(i)], m_state[j]);
    }
}

void Rc4::Apply(QByteArray& data) {
    char* p = data.data();
    for (qsizetype k = 0; k < data.size(); ++k) {
        m_i = std::uint8_t(m_i + 1);
        m_j = std::uint8_t(m_j + m_state[m_i]);
        std::swap(m_state[m_i], m_state[m_j]);
        p[k] = char(std::uint8_t(p[k]) ^ m_state[std::uint8_t(m_state[m_i] + m_state[m_j])]);
    }
}
