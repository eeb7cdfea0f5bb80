// Packed input through a bounded read-ahead buffer and the output sink of
// the decoders.
// The compact build's single copy of the bit operations is defined here.
#define TOVI_DEFINE_BIT_OPERATIONS
#include "decode/context.h"

namespace tovi {

void prepareInputBuffer(DecodeContext& c, ByteSource input, uint64_t packedSize) {
  c.packedInput = input;
  c.packedRemaining = packedSize;
  c.packedUnread = packedSize;
  c.paddingBits = 0;
  // Nothing is read until a decoder asks for a byte.
  c.inputPos = c.inputBuffer;
  c.inputEnd = c.inputBuffer;
}

bool refillInputBuffer(DecodeContext& c) {
  // The entry's packed data in pieces of the buffer's size; past it (a
  // byte-oriented decoder reading on) small pieces of what follows.
  uint64_t want = c.packedUnread != 0 ? c.packedUnread : 4096;
  if (want > kInputBufferSize) want = kInputBufferSize;
  size_t got = c.packedInput.read ? c.packedInput.read(c.packedInput.state, c.inputBuffer, static_cast<size_t>(want)) : 0;
  const bool read = got != 0;
  if (!read) {
    // The archive ends here: zero bytes keep the decoder going until the
    // loop stops after the current symbol.
    got = 64;
    memset(c.inputBuffer, 0, got);
  }
  c.packedUnread -= got < c.packedUnread ? got : c.packedUnread;
  c.inputPos = c.inputBuffer;
  c.inputEnd = c.inputBuffer + got;
  return read;
}

BitInput refillBitsSlowly(DecodeContext& c, BitInput in) {
  while (in.bitCount <= kBitBufferBits - 8) {
    // An archive that ends inside the packed data ends them there, so that
    // what was taken past them is judged alike however far each build's bit
    // buffer reads ahead.
    if (c.packedRemaining != 0 && c.inputPos == c.inputEnd && !refillInputBuffer(c)) c.packedRemaining = 0;
    if (c.packedRemaining == 0) {
      // Past the packed data the stream goes on with zero bits, which are
      // already in place below the valid ones. A decoder that has taken some
      // of those put there before has run out of data: the entry ends as
      // damaged after the current symbol, so claimed sizes cost no work.
      if (packedDataOverrun(c, in) && c.fault == DecodeResult::Ok) c.fault = DecodeResult::InputEnded;
      c.paddingBits += kBitBufferBits - in.bitCount;
      in.bitCount = kBitBufferBits;
      break;
    }
    --c.packedRemaining;
    in.bitBuffer |= static_cast<BitBuffer>(fetchPackedByte(c)) << (kBitBufferBits - 8 - in.bitCount);
    in.bitCount += 8;
  }
  return in;
}

void writeDecoded(DecodeContext& c, const uint8_t* bytes, uint32_t length) {
  c.entryCrc = updateCrc(c.entryCrc, bytes, length);
  if (c.decodedOutput.write && !c.outputError) {
    if (!c.decodedOutput.write(c.decodedOutput.state, bytes, length)) {
      // Whatever else went wrong, the output is not whole: that fault wins.
      c.outputError = true;
      c.fault = DecodeResult::OutputFailed;
    }
  }
}

}  // namespace tovi
