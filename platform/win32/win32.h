// The Win32 calls of this platform, all in one include.
#pragma once

#include "platform/win32/consoleinput.h"
#include "platform/win32/crtfiles.h"
#include "platform/win32/crtstat.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/findapi.h"
#include "platform/win32/libloader.h"
#include "platform/win32/lzexpand.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"
#include "platform/win32/securityapi.h"
#include "platform/win32/stringtable.h"
#include "platform/win32/timeapi.h"
#include "platform/win32/wintypes.h"
