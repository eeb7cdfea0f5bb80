#include "archive/messages.h"

namespace tovi {

#if !defined(TOVI_COMPACT)
const char* headerStatusText(HeaderStatus status) {
  switch (status) {
    case HeaderStatus::Entry: return "an entry";
    case HeaderStatus::End: return "the end of the archive";
    case HeaderStatus::ShortHeaderSize: return "a header size below 21 bytes";
    case HeaderStatus::HeaderLength: return "a level-2 or level-3 header length out of range";
    case HeaderStatus::NameLengthShape: return "a header size that fits no layout with its name length";
    case HeaderStatus::CutShort: return "the file ends inside the header";
    case HeaderStatus::ExtendedSizeTooSmall: return "an extended header shorter than its size field and type";
    case HeaderStatus::ChainPastHeader: return "the extended headers run past the length of the header";
    case HeaderStatus::HeaderTooLong: return "the extended headers run past 65535 bytes";
    case HeaderStatus::PackedBelowExtended: return "a packed size smaller than its extended headers";
    case HeaderStatus::DataPastEnd: return "the packed data run past the end of the file";
    case HeaderStatus::Unreadable: return "the file cannot be read there";
    case HeaderStatus::BadChecksum: return "the header checksum does not match";
    case HeaderStatus::BadHeaderCrc: return "the header CRC does not match";
    case HeaderStatus::UnknownLevel: return "an unknown header level";
  }
  return "an unknown cause";
}
#endif

}  // namespace tovi
