// The decompression engine as the extraction sees it: the method table, the
// stored copy, the sliding-dictionary decode loop and the progress report.
// Decoder state lives in a DecodeContext owned by the run (session.decoder);
// exactly one entry is decoded at a time per context.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tovi {

struct SfxSession;
struct DecodeContext;

// The method ids in table order; an id's position is its methodIndex.
constexpr int kMethodCount = 12;  // also the index of "no such method"
enum MethodIndex : int32_t {
  kLh0 = 0, kLh1, kLh2, kLh3, kLh4, kLh5, kLh6, kLh7, kLzs, kLz5, kLz4, kLhd,
};
extern const char kMethodTable[kMethodCount][6];

// Position of the 5-byte id in the table, or kMethodCount when unknown.
int32_t findMethodIndex(const char* methodId);
// Base-2 logarithm of the dictionary size of a compressed method.
inline int32_t dictionaryBitsFor(int32_t methodIndex) {
  switch (methodIndex) {
    case kLh1: case kLh4: case kLz5: return 12;
    case kLh6: return 15;
    case kLh7: return 16;
    case kLzs: return 11;
    default: return 13;
  }
}

// Whether this build can extract the method: a decoder for it is linked in,
// or it needs none (stored data, directories).
bool isMethodSupported(int32_t methodIndex);

// Allocates the decoder tables and buffers (malloc; null when out of memory).
DecodeContext* createDecodeContext();
void destroyDecodeContext(DecodeContext* context);

struct DecodeJob {
  FILE* inputFile;   // positioned at the entry's packed data
  FILE* outputFile;  // "wb"; null decodes without writing (tests of archives)
  uint64_t originalSize;  // the entry ends here: nothing is written past it
  uint64_t packedSize;    // bits taken beyond these bytes make the entry damaged
  int32_t dictionaryBits;
  int32_t methodIndex;  // 1 to 9 (and any method added to the decoder table)
};

// Decodes one entry with session.decoder. 0: complete (or ended by a fault,
// see decodeFailed); 1: stopped because session.continueExtraction was 0.
// Afterwards entryCrc(session) is the CRC-16 of every byte produced. Reports
// progress after every symbol.
int runDecodeLoop(SfxSession& session, const DecodeJob& job);

// Copies byteCount bytes from session.archiveFile to output (null: read
// only) in chunks of 2,048, with the CRC when withCrc. Returns the bytes
// copied (fewer when the archive ends first), or 0 when stopped by the abort
// flag.
uint64_t copyStored(SfxSession& session, FILE* output, uint64_t byteCount, bool withCrc);

// Whether an entry's sizes can be right for its method: stored data holds
// the original size, and compressed data that decodes to something has
// packed bytes. Other methods are not judged.
bool entrySizesSound(int32_t methodIndex, uint64_t packedSize, uint64_t originalSize);

// CRC-16 of the last entry decoded or copied.
uint16_t entryCrc(const SfxSession& session);

// Whether the last decode or copy could not write all of its output (a full
// disk, a failing device); the entry is then not sound whatever its CRC.
bool outputFailed(const SfxSession& session);

// Whether the last decode or copy cannot be trusted whatever its CRC: the
// archive ended inside the entry's data, the data held a code description
// that no encoder writes (decoding then stops after that symbol), the output
// failed, or there was no decoder state (session.decoder null).
bool decodeFailed(const SfxSession& session);

// Progress: the percentage (0-100) of session.progress for entryBytesDone
// bytes of the current entry, sent to session.host only when it changes.
void reportProgress(SfxSession& session, uint64_t entryBytesDone);

// CRC-16/ARC over a buffer, continuing from crc.
uint16_t updateCrc(uint16_t crc, const uint8_t* bytes, uint32_t length);

}  // namespace tovi
