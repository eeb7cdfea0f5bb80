// Why a walk through the headers ended, in words for the tool's messages.
#pragma once

#include "archive/header.h"

namespace tovi {

#if !defined(TOVI_COMPACT)
// Why a walk ended, as a phrase for a message that names the header's
// offset behind it: "the file ends inside the header".
const char* headerStatusText(HeaderStatus status);
#endif

}  // namespace tovi
