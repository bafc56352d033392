// The C library's own names of the calls that take a time, for the
// stand-ins that the test libraries put in front of them. Where time_t is
// 64 bits wide on a system whose own is 32 bits (Debian's armhf from 13 on),
// the library's headers bind clock_gettime, ppoll and __ppoll_chk to
// symbols of their own, and the plain names are the old calls with a
// 32-bit time: a stand-in looks the real call up, and defines a checking
// form, under the name the headers bind. (clock_gettime, ppoll, gettimeofday
// and time defined by their plain names are bound by the headers too.)
#pragma once

#include <time.h>

#if defined(__USE_TIME_BITS64) && defined(__TIMESIZE) && __TIMESIZE == 32
#define TIME_SYMBOL(Plain, Wide) Wide
#else
#define TIME_SYMBOL(Plain, Wide) Plain
#endif

#define CLOCK_GETTIME_SYMBOL TIME_SYMBOL("clock_gettime", "__clock_gettime64")
#define PPOLL_SYMBOL TIME_SYMBOL("ppoll", "__ppoll64")
#define PPOLL_CHK_SYMBOL TIME_SYMBOL("__ppoll_chk", "__ppoll64_chk")
