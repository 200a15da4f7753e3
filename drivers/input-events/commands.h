// The numbers of the event node's ioctls, and the fields that such a number is made of.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::inputchr {

/// The size of the argument, in bytes.
inline constexpr Field command_size{29, 16};

/// These are compared whole.
inline constexpr u32 EVIOCGVERSION = 0x80044501;
inline constexpr u32 EVIOCGID = 0x80084502;
inline constexpr u32 EVIOCGREP = 0x80084503;
inline constexpr u32 EVIOCSREP = 0x40084503;
inline constexpr u32 EVIOCGKEYCODE = 0x80084504;
inline constexpr u32 EVIOCGKEYCODE_V2 = 0x80284504;
inline constexpr u32 EVIOCSKEYCODE = 0x40084504;
inline constexpr u32 EVIOCSKEYCODE_V2 = 0x40284504;
inline constexpr u32 EVIOCRMFF = 0x40044581;
inline constexpr u32 EVIOCGEFFECTS = 0x80044584;
inline constexpr u32 EVIOCGRAB = 0x40044590;
inline constexpr u32 EVIOCREVOKE = 0x40044591;
inline constexpr u32 EVIOCGMASK = 0x80104592;
inline constexpr u32 EVIOCSMASK = 0x40104593;
inline constexpr u32 EVIOCSCLOCKID = 0x400445a0;

/// In these the caller fills in the size.
inline constexpr u32 EVIOCGNAME = 0x80004506;
inline constexpr u32 EVIOCGPHYS = 0x80004507;
inline constexpr u32 EVIOCGUNIQ = 0x80004508;
inline constexpr u32 EVIOCGPROP = 0x80004509;
inline constexpr u32 EVIOCGMTSLOTS = 0x8000450a;
inline constexpr u32 EVIOCGKEY = 0x80004518;
inline constexpr u32 EVIOCGLED = 0x80004519;
inline constexpr u32 EVIOCGSND = 0x8000451a;
inline constexpr u32 EVIOCGSW = 0x8000451b;
inline constexpr u32 EVIOCSFF = 0x40004580;

/// And in these an event type or an axis as well.
inline constexpr Field command_event_type{4, 0};
inline constexpr u32 EVIOCGBIT = 0x80004520;
inline constexpr Field command_axis{5, 0};
inline constexpr u32 EVIOCGABS = 0x80004540;
inline constexpr u32 EVIOCSABS = 0x400045c0;

} // namespace vestrel::kernel::inputchr
