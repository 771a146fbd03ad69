// The byte layer's earlier names, for code that still spells them so; the
// rules themselves are topics/GuideFormat.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "topics/GuideFormat.h"

inline constexpr std::uint8_t kTopicKeyOffset = guide::kKeyOffset;
inline constexpr unsigned char kTopicEndMarker = guide::kEndMarker;

constexpr std::uint8_t TopicKeyByte(std::size_t offset) { return guide::KeyByte(offset); }

inline void ScrambleTopicBytes(std::string& bytes, std::size_t offset = 0) { guide::ScrambleBytes(bytes, offset); }
