/*
 * XORs bytes in place with offset-based keys; repeating it at the same offset undoes it.
 */
#include "topics/Scramble.h"

void ScrambleTopicBytes(std::string& bytes, std::size_t offset) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i]) ^ TopicKeyByte(offset + i));
    }
}
