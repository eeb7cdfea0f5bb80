// CRC-16/ARC, the check value of every LZH entry and of level-2 headers:
// polynomial 0x8005 reflected (0xA001), initial value 0, no final XOR. One
// implementation for the decoders, the encoder and the tools.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

// The CRC of `length` more bytes, continuing from crc (0 to start).
uint16_t updateCrc(uint16_t crc, const uint8_t* bytes, size_t length);

// Builds the tables before threads share them (the first updateCrc would
// build them too).
void prepareCrc();

}  // namespace tovi
