// The byte layer of topic files: every byte is XORed with a key byte that
// depends only on its offset in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The key offset shared by the reader and every writer of topic files.
inline constexpr std::uint8_t kTopicKeyOffset = 0xA5;
// The byte that ends the data when it stands first on a line.
inline constexpr unsigned char kTopicEndMarker = 0xFF;

// Key byte for the byte at file offset n.
constexpr std::uint8_t TopicKeyByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset + kTopicKeyOffset) & 0xFFu);
}

// Scrambles or unscrambles bytes that start at file offset `offset`; applying it
// twice gives the input back.
void ScrambleTopicBytes(std::string& bytes, std::size_t offset = 0);
