// The texts the archive layer gives its user: the message boxes of the
// extraction (Shift_JIS, each with its English form for a user whose language
// is not Japanese), the reasons given with a skipped entry, and, for the tool,
// why a walk through the headers ended.
#pragma once

#include "archive/header.h"
#include "base/host.h"

namespace tovi {

// "ファイル " ... " が壊れています。": the file ... is broken.
inline constexpr char kCorruptBefore[] = "\x83\x74\x83\x40\x83\x43\x83\x8b ";
inline constexpr char kCorruptAfter[] = " \x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
// "ファイル " ... " を書き込めません。": the file ... cannot be written.
inline constexpr char kWriteFailedAfter[] =
    " \x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "フォルダを作成できません": the folder cannot be created.
inline constexpr char kFolderCannotBeCreated[] =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";
// "アーカイブが壊れています。": the archive is broken.
inline constexpr char kArchiveDamaged[] =
    "\x83\x41\x81\x5b\x83\x4a\x83\x43\x83\x75\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
inline constexpr char kCorruptBeforeEnglish[] = "The file ";
inline constexpr char kFolderCannotBeCreatedEnglish[] = "The folder cannot be created.";
inline constexpr char kArchiveDamagedEnglish[] = "The archive is damaged.";
#if defined(TOVI_COMPACT)
// "ファイル " ... " はリンクの先に書くことになるため展開しません。": the file ...
// would be written through a link and is not extracted.
inline constexpr char kLinkAfter[] =
    " \x82\xcd\x83\x8a\x83\x93\x83\x4e\x82\xcc\x90\xe6\x82\xc9\x8f\x91\x82\xad\x82\xb1\x82\xc6\x82\xc9"
    "\x82\xc8\x82\xe9\x82\xbd\x82\xdf\x93\x57\x8a\x4a\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "ファイル " ... " の名前は Windows では使えません。": the file's name cannot be
// used on Windows.
inline constexpr char kNameAfter[] =
    " \x82\xcc\x96\xbc\x91\x4f\x82\xcd Windows \x82\xc5\x82\xcd\x8e\x67\x82\xa6\x82\xdc\x82\xb9\x82\xf1\x81\x42";
inline constexpr char kLinkAfterEnglish[] = " would be written through a link and is not extracted.";
inline constexpr char kNameAfterEnglish[] = " has a name that Windows does not allow.";
#else
// The tool reports these entries with the skipped ones, not in a box.
inline constexpr char kLinkAfter[] = "";
inline constexpr char kNameAfter[] = "";
inline constexpr char kLinkAfterEnglish[] = "";
inline constexpr char kNameAfterEnglish[] = "";
#endif

// The text of each message the run shows (by MessageKind), in Japanese
// ([0]) and in English ([1]). A message about a file (CorruptFile,
// WriteFailed, LinkInTheWay, NameNotAllowed) is its text at kFileBefore,
// the file's name, then its own text.
inline constexpr int kFileBefore = 7;
inline constexpr const char* kMessageTexts[2][8] = {
    {"Unknown header", kCorruptAfter, kFolderCannotBeCreated, kWriteFailedAfter, kArchiveDamaged, kLinkAfter,
     kNameAfter, kCorruptBefore},
    {"Unknown header", " is damaged.", kFolderCannotBeCreatedEnglish, " cannot be written.", kArchiveDamagedEnglish,
     kLinkAfterEnglish, kNameAfterEnglish, kCorruptBeforeEnglish},
};

// The reason given with a skipped entry. The stub's host shows no reasons:
// the compact build leaves their texts out.
constexpr const char* skipReason(const char* text) {
#if defined(TOVI_COMPACT)
  (void)text;
  return "";
#else
  return text;
#endif
}
inline constexpr const char* kUnknownMethodReason = skipReason("unknown method");
inline constexpr const char* kPathTooLongReason = skipReason("the path is too long");
inline constexpr const char* kPathLeadsOutReason = skipReason("the path leads out of the destination");
inline constexpr const char* kNameNotAllowedReason = skipReason("Windows does not allow this name");
inline constexpr const char* kLinkInTheWayReason = skipReason("a link is in the way (it would be written through)");
inline constexpr const char* kNoFileNameReason = skipReason("no file name");
inline constexpr const char* kFolderInTheWayReason = skipReason("a folder of that name is in the way");
inline constexpr const char* kFolderNotCreatedReason = skipReason("the folder cannot be created");
inline constexpr const char* kFileNotCreatedReason = skipReason("the file cannot be created");

#if !defined(TOVI_COMPACT)
// Why a walk ended, as a phrase for a message that names the header's
// offset behind it: "the file ends inside the header".
const char* headerStatusText(HeaderStatus status);
#endif

}  // namespace tovi
